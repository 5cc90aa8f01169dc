#!/bin/bash
# movtool from outside on ffmpeg streams: every picture decoded as ffmpeg decodes it, display order,
# the conversion's black and white, the intra codec's quality, and refusals of malformed movies.
# Usage: checks.sh GROUP, one of: stream NAME (m1 m1m m2 m2i m2t o1 o2 odd), fields VARIANT (plain
# bottom-first gop7 dual-prime), frame-pictures,
# order, intra, usage. CTest runs each group as a case of its own, so they run side by side.
set -u
GROUP=${1:?a group}
M=${MOVTOOL:?}
F=${FFMPEG:-ffmpeg}
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
cd "$T"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

# psnr_floor LOG MIN MEAN: every psnr_avg >= MIN (or inf) and their mean >= MEAN.
psnr_floor() {
    awk -v min="$2" -v mean="$3" '{for(i=1;i<=NF;i++) if($i ~ /^psnr_avg:/){split($i,a,":"); v=(a[2]=="inf")?99:a[2]; s+=v; n++; if(v<min) low++}}
        END {if(n==0||low>0||s/n<mean){print "psnr n=" n " mean=" (n?s/n:0) " below=" low; exit 1}}' "$1"
}

# check_stream S W H: wrap, play, compare the YUV (and for even sizes the PPMs) with ffmpeg's decode.
check_stream() {
    local S=$1 W=$2 H=$3
    rm -rf out ref; mkdir out ref
    $M wrap-mpeg "$S" s.mov || { bad "$S: wrap"; return; }
    $M frames s.mov out --yuv ours.yuv > frames.txt 2> frames.err || { bad "$S: frames exit $?"; cat frames.err; return; }
    $F -v error -y -i "$S" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p ref.yuv
    $F -v error -y -f rawvideo -pix_fmt yuv420p -s ${W}x${H} -i ours.yuv -f rawvideo -pix_fmt yuv420p -s ${W}x${H} -i ref.yuv \
        -lavfi "[0]trim=start_frame=1,setpts=PTS-STARTPTS[a];[a][1]psnr=shortest=1:stats_file=p.log" -f null - || bad "$S: psnr run"
    psnr_floor p.log 40 45 || bad "$S: yuv psnr"
    cmp -s out/frame00000.ppm out/frame00001.ppm || bad "$S: frame 0 differs from frame 1"
    if [ $((W % 2)) = 0 ] && [ $((H % 2)) = 0 ]; then
        $F -v error -y -i "$S" -fps_mode passthrough -pix_fmt rgb24 -start_number 0 ref/%05d.ppm
        $F -v error -start_number 1 -i out/frame%05d.ppm -start_number 0 -i ref/%05d.ppm \
            -lavfi psnr=shortest=1:stats_file=q.log -f null - || bad "$S: ppm psnr run"
        psnr_floor q.log 40 45 || bad "$S: rgb psnr"
    fi
}

# make_stream NAME: writes NAME's elementary stream (the 352 x 288 ones and the odd sizes).
make_stream() {
    local SRC="-f lavfi -i testsrc2=s=352x288:r=25 -t 2 -g 12 -bf 2 -q:v 4"
    local ODD="-f lavfi -i testsrc2=s=350x286:r=25 -t 2 -g 12 -bf 2 -q:v 4"
    local MAT
    MAT=$(seq 8 71 | awk 'BEGIN{srand(7)} {printf "%s%d", (NR>1?",":""), 8+int(rand()*70)}')
    case $1 in
        m1) $F -v error -y $SRC -c:v mpeg1video -f mpeg1video m1.m1v ;;
        m1m) $F -v error -y $SRC -c:v mpeg1video -intra_matrix $MAT -inter_matrix $MAT -f mpeg1video m1m.m1v ;;
        m2) $F -v error -y $SRC -c:v mpeg2video -f mpeg2video m2.m2v ;;
        m2i) $F -v error -y $SRC -c:v mpeg2video -flags +ilme+ildct -top 1 -alternate_scan 1 -f mpeg2video m2i.m2v ;;
        m2t) $F -v error -y $SRC -c:v mpeg2video -intra_vlc 1 -non_linear_quant 1 -qmax 28 -dc 10 -intra_matrix $MAT \
                -inter_matrix $MAT -f mpeg2video m2t.m2v ;;
        o1) $F -v error -y $ODD -c:v mpeg1video -f mpeg1video o1.m1v ;;
        o2) $F -v error -y $ODD -c:v mpeg2video -f mpeg2video o2.m2v ;;
        odd)
            # The 352 x 288 MPEG-2 stream with sequence headers that say 351 x 287.
            make_stream m2
            python3 - <<'PY'
d = bytearray(open('m2.m2v', 'rb').read())
i = 0
while (i := d.find(b'\x00\x00\x01\xb3', i)) >= 0:
    d[i + 4], d[i + 5], d[i + 6] = 351 >> 4, ((351 & 15) << 4) | (287 >> 8), 287 & 255
    i += 4
open('odd.m2v', 'wb').write(d)
PY
            ;;
    esac
}

case $GROUP in
stream)
    case ${2:?a stream} in
        m1) make_stream m1 && check_stream m1.m1v 352 288 ;;
        m1m) make_stream m1m && check_stream m1m.m1v 352 288 ;;
        m2) make_stream m2 && check_stream m2.m2v 352 288 ;;
        m2i) make_stream m2i && check_stream m2i.m2v 352 288 ;;
        m2t) make_stream m2t && check_stream m2t.m2v 352 288 ;;
        o1) make_stream o1 && check_stream o1.m1v 350 286 ;;
        o2) make_stream o2 && check_stream o2.m2v 350 286 ;;
        odd) make_stream odd && check_stream odd.m2v 351 287 ;;
        *) bad "no stream $2" ;;
    esac
    ;;
fields)
# Field pictures from our interlace writer: shown frame 2k + 3 is ffmpeg's frame k.
$F -v error -y -f lavfi -i testsrc2=s=352x288:r=25 -t 1 -pix_fmt yuv420p -f yuv4mpegpipe src.y4m
case ${2:?a variant} in
    plain) opts=("") ;;
    bottom-first) opts=("--bottom-first") ;;
    gop7) opts=("--b-pictures 1 --gop 7") ;;
    dual-prime) opts=("--b-pictures 0 --dual-prime") ;;
    *) bad "no variant $2"; opts=() ;;
esac
for opt in "${opts[@]}"; do
    $M mpeg2-fields src.y4m f.m2v $opt || { bad "mpeg2-fields $opt"; continue; }
    [ -z "$($F -v error -i f.m2v -f null - 2>&1)" ] || bad "ffmpeg reports errors in mpeg2-fields $opt"
    $M wrap-mpeg f.m2v f.mov && rm -rf fo && mkdir fo && $M frames f.mov fo --yuv f.yuv > /dev/null || bad "fields $opt: frames"
    [ "$($M info f.mov | grep -c 'structure=top')" = 25 ] || bad "fields $opt: top field chunks"
    [ "$($M info f.mov | grep -c 'structure=bottom')" = 25 ] || bad "fields $opt: bottom field chunks"
    $F -v error -y -i f.m2v -fps_mode passthrough -f rawvideo -pix_fmt yuv420p fref.yuv
    $F -v error -y -f rawvideo -pix_fmt yuv420p -s 352x288 -i f.yuv -f rawvideo -pix_fmt yuv420p -s 352x288 -i fref.yuv \
        -lavfi "[0]select='gte(n\,3)*not(mod(n-3\,2))',setpts=N/25/TB[a];[1]setpts=N/25/TB[b];[a][b]psnr=shortest=1:stats_file=f.log" \
        -f null - || bad "fields $opt: psnr run"
    psnr_floor f.log 40 45 || bad "fields $opt: yuv psnr"
done
[ "$2" = dual-prime ] && $M mpeg2-fields src.y4m x.m2v --dual-prime 2> /dev/null && bad "dual prime with B pictures accepted"
    ;;
frame-pictures)
$F -v error -y -f lavfi -i testsrc2=s=352x288:r=25 -t 1 -pix_fmt yuv420p -f yuv4mpegpipe src.y4m
# Interlaced frame pictures from the writer (frame, field and dual-prime prediction, frame and field DCT).
$M mpeg2-fields src.y4m fp.m2v --frame-pictures --b-pictures 0 --dual-prime || bad "mpeg2-fields --frame-pictures"
[ -z "$($F -v error -i fp.m2v -f null - 2>&1)" ] || bad "ffmpeg reports errors in frame-picture mode"
$F -debug pict -i fp.m2v -f null - 2>&1 | grep -q "pstruct:3" || bad "frame-picture mode writes no frame pictures"
check_stream fp.m2v 352 288
    ;;
order)
make_stream m1
# Chunk listing of MPEG-1: one chunk per picture, letters in coded order.
$M wrap-mpeg m1.m1v m1.mov
n=$($M info m1.mov | grep -c ' mpeg ')
want=$(ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 m1.m1v 2>/dev/null || echo 50)
[ "$n" = "$want" ] || bad "info lists $n mpeg chunks, not $want"

# Display order: I0 P1 P2 P3 shows I0, I0, P1, P2.
$F -v error -y -f lavfi -i testsrc2=s=176x144:r=25 -frames:v 4 -c:v mpeg2video -bf 0 -f mpeg2video ip.m2v
$M wrap-mpeg ip.m2v ip.mov && rm -rf ipo && mkdir ipo && $M frames ip.mov ipo --yuv ip.yuv > /dev/null || bad "ip: frames"
$F -v error -y -i ip.m2v -fps_mode passthrough -f rawvideo -pix_fmt yuv420p ipref.yuv
python3 - <<'PY' || bad "display order I0 P1 P2 P3"
fs = 176 * 144 * 3 // 2
a = open('ip.yuv', 'rb').read(); b = open('ipref.yuv', 'rb').read()
def mse(x, y): return sum((p - q) ** 2 for p, q in zip(x[::5], y[::5])) / len(x[::5])
ours = [a[k * fs:(k + 1) * fs] for k in range(len(a) // fs)]
ref = [b[k * fs:(k + 1) * fs] for k in range(len(b) // fs)]
want = [0, 0, 1, 2]
assert len(ours) == 4, len(ours)
for k, j in enumerate(want):
    best = min(range(len(ref)), key=lambda i: mse(ours[k], ref[i]))
    assert best == j and mse(ours[k], ref[j]) < 2, (k, best)
PY

# Conversion: black and white.
for c in black white; do
    $F -v error -y -f lavfi -i color=c=$c:s=64x64:r=25 -frames:v 2 -c:v mpeg2video -f mpeg2video k.m2v
    $M wrap-mpeg k.m2v k.mov && rm -rf ko && mkdir ko && $M frames k.mov ko > /dev/null || bad "$c: frames"
    v=$(tail -c 12288 ko/frame00001.ppm | od -An -tx1 -v | tr -s ' \n' '\n' | sort -u | tr -d '\n')
    [ "$c" = black ] && [ "$v" != "00" ] && bad "black gives $v"
    [ "$c" = white ] && [ "$v" != "ff" ] && bad "white gives $v"
done
    ;;
intra)
# Intra codec quality.
mkdir src
$F -v error -f lavfi -i testsrc2=s=512x384:r=25 -frames:v 10 -start_number 0 src/%05d.ppm
prev=0
for Q in 1 50 100; do
    $M encode-intra src/*.ppm --quality $Q --out i$Q.mov || bad "encode-intra $Q"
    rm -rf o$Q && mkdir o$Q && $M frames i$Q.mov o$Q > /dev/null || bad "intra frames $Q"
    $F -v error -start_number 0 -i o$Q/frame%05d.ppm -start_number 0 -i src/%05d.ppm -lavfi psnr=shortest=1:stats_file=i$Q.log -f null -
    min=0; [ $Q = 50 ] && min=27; [ $Q = 100 ] && min=38
    psnr_floor i$Q.log $min 0 || bad "intra quality $Q"
    mean=$(awk '{split($6,a,":"); s+=a[2]; n++} END {print s/n}' i$Q.log)
    awk -v a="$mean" -v b="$prev" 'BEGIN{exit !(a > b)}' || bad "intra mean does not rise at $Q"
    prev=$mean
done

# Malformed movies: a message naming the offset, exit 1, no crash.
python3 - <<'PY'
import struct
def chunk(tag, payload, size=None):
    return tag + struct.pack('<I', len(payload) + 8 if size is None else size) + payload
good = open('i50.mov', 'rb').read()
frame = good[:struct.unpack('<I', good[4:8])[0]]  # no audio in the first chunk? find the first pIQT
i = 0
while good[i:i+4] != b'pIQT':
    i += struct.unpack('<I', good[i+4:i+8])[0]
n = struct.unpack('<I', good[i+4:i+8])[0]
f = good[i:i+n]
cases = {
    'size0': f + chunk(b'pIQT', b'', 0),
    'size7': f + chunk(b'pIQT', b'', 7),
    'past': f + chunk(b'pIQT', b'\0' * 50, 5000),
    'ring': f + chunk(b'pIQT', b'\0' * 16, 2000000),
    'header': f + b'pIQ',
    'width0': f + chunk(b'pIQT', struct.pack('<hhB3x', 0, 16, 50) + b'\0' * 32),
    'quality0': f + chunk(b'pIQT', struct.pack('<hhB3x', 16, 16, 0) + b'\0' * 32),
    'cut': f + chunk(b'pIQT', f[8:40]),
}
for name, data in cases.items():
    open(name + '.mov', 'wb').write(data)
PY
for c in size0 size7 past ring header width0 quality0 cut; do
    for cmd in info frames; do
        rm -rf bo && mkdir bo
        if [ $cmd = info ]; then $M info $c.mov > /dev/null 2> err.txt; else $M frames $c.mov bo > /dev/null 2> err.txt; fi
        rc=$?
        [ $rc = 1 ] || bad "$c $cmd: exit $rc"
        grep -q "offset" err.txt || bad "$c $cmd: no offset in message: $(head -1 err.txt)"
    done
done
    ;;
usage)
# Usage errors exit 2.
$M frames > /dev/null 2>&1; [ $? = 2 ] || bad "frames without arguments"
$M wrap-mpeg a > /dev/null 2>&1; [ $? = 2 ] || bad "wrap-mpeg with one argument"
$M encode-intra x.ppm --out y --quality 0 > /dev/null 2>&1; [ $? = 2 ] || bad "quality 0"
    ;;
*) bad "no group $GROUP" ;;
esac
exit $fail
