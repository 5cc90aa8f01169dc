#!/usr/bin/env python3
"""DXT decoding of fshtool against ffmpeg's DDS decoder.

Usage: check_dxt.py FSHTOOL [--gl]

Makes 64 x 64 and 62 x 38 RGBA pictures with ImageMagick, writes DXT1 and DXT5 DDS files,
derives a DXT3 file from the DXT5 one, packs each with fshtool (blocks copied), extracts it as
PAM on the null device (the game's software decoder) and, with --gl, on GL, and compares the
pixels with ffmpeg's decode. Prints one line per case and exits 1 on any difference.
"""
import os
import struct
import subprocess
import sys
import tempfile


def run(*args, **kw):
    return subprocess.run(list(args), check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw).stdout


def read_pam(path):
    data = open(path, 'rb').read()
    end = data.index(b'ENDHDR\n') + len('ENDHDR\n')
    fields = dict(line.split(' ', 1) for line in data[:end].decode().splitlines()[1:-1])
    w, h = int(fields['WIDTH']), int(fields['HEIGHT'])
    return w, h, data[end:end + w * h * 4]


def derive_dxt3(dxt5, alpha, w, h):
    """DXT5 colour halves kept, alpha halves from the source alpha >> 4, FourCC DXT3."""
    out = bytearray(dxt5[:128])
    out[84:88] = b'DXT3'
    bw, bh = (w + 3) // 4, (h + 3) // 4
    for by in range(bh):
        for bx in range(bw):
            at = 128 + (by * bw + bx) * 16
            rows = b''
            for y in range(4):
                v = 0
                for x in range(4):
                    px, py = bx * 4 + x, by * 4 + y
                    a = alpha[py * w + px] if px < w and py < h else 0
                    v |= (a >> 4) << (4 * x)
                rows += struct.pack('<H', v)
            out += rows + dxt5[at + 8:at + 16]
    return bytes(out)


def compare(name, ours, ref, w, h, alpha_tol, colour_tol, strict_alpha0):
    worst = [0, 0, 0, 0]
    bad = 0
    for i in range(w * h):
        o = ours[i * 4:i * 4 + 4]  # R G B A
        b, g, r, a = ref[i * 4:i * 4 + 4]
        ra = a
        da = abs(o[3] - ra)
        worst[3] = max(worst[3], da)
        if da > alpha_tol or (strict_alpha0 and ra == 0 and o[3] != 0):
            bad += 1
            continue
        if ra == 0 and strict_alpha0:
            continue
        for c, (x, y) in enumerate(zip(o[:3], (r, g, b))):
            worst[c] = max(worst[c], abs(x - y))
            if abs(x - y) > colour_tol:
                bad += 1
                break
    print('%s: %s, largest differences R %d G %d B %d A %d' %
          (name, 'ok' if bad == 0 else '%d pixels differ' % bad, *worst))
    return bad == 0


def main():
    if len(sys.argv) < 2:
        print('Usage: check_dxt.py FSHTOOL [--gl]', file=sys.stderr)
        return 2
    tool = sys.argv[1]
    gl = '--gl' in sys.argv[2:]
    ok = True
    with tempfile.TemporaryDirectory() as t:
        for w, h in ((64, 64), (62, 38)):
            pic = os.path.join(t, 'pic%dx%d.png' % (w, h))
            run('convert', '-seed', '7', '-size', '%dx%d' % (w, h), 'plasma:fractal',
                '(', '-size', '%dx%d' % (w, h), 'gradient:white-black', ')', '-alpha', 'off',
                '-compose', 'CopyOpacity', '-composite', '-depth', '8', pic)
            alpha = run('convert', pic, '-alpha', 'extract', '-depth', '8', 'gray:-')
            files = {}
            for kind in ('dxt1', 'dxt5'):
                dds = os.path.join(t, '%s-%dx%d.dds' % (kind, w, h))
                run('convert', pic, '-define', 'dds:compression=' + kind, '-define', 'dds:mipmaps=0', dds)
                files[kind] = dds
            dxt3 = os.path.join(t, 'dxt3-%dx%d.dds' % (w, h))
            open(dxt3, 'wb').write(derive_dxt3(open(files['dxt5'], 'rb').read(), alpha, w, h))
            files['dxt3'] = dxt3
            for kind in ('dxt1', 'dxt3', 'dxt5'):
                dds = files[kind]
                ref = run('ffmpeg', '-v', 'error', '-i', dds, '-f', 'rawvideo', '-pix_fmt', 'bgra', '-')
                fsh = os.path.join(t, '%s-%dx%d.fsh' % (kind, w, h))
                run(tool, 'pack', dds, '--format', kind, '--out', fsh)
                devices = ['null'] + (['gl'] if gl else [])
                for device in devices:
                    out = os.path.join(t, 'out-%s-%s-%dx%d' % (device, kind, w, h))
                    run(tool, 'extract', fsh, out, '--as', 'pam', '--device', device)
                    ow, oh, ours = read_pam(os.path.join(out, '00.pam'))
                    if (ow, oh) != (w, h) or len(ref) != w * h * 4:
                        print('%s %dx%d %s: size %dx%d' % (kind, w, h, device, ow, oh))
                        ok = False
                        continue
                    name = '%s %dx%d %s' % (kind, w, h, device)
                    if device == 'null':
                        ok &= compare(name, ours, ref, w, h, 1 if kind == 'dxt5' else 0, 8, True)
                    else:
                        ok &= compare(name, ours, ref, w, h, 2, 2, False)
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
