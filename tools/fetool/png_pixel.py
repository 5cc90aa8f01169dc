# Pixels of an 8-bit RGB PNG, for the picture check of fetool particles --out.
import zlib,struct,sys
def load(path):
    d=open(path,'rb').read(); i=8; idat=b''
    while i<len(d):
        n=struct.unpack('>I',d[i:i+4])[0]; t=d[i+4:i+8]
        if t==b'IHDR': w,h=struct.unpack('>II',d[i+8:i+16])
        if t==b'IDAT': idat+=d[i+8:i+8+n]
        i+=12+n
    raw=zlib.decompress(idat); bpp=3; stride=w*3; out=[]; prev=bytearray(stride)
    for y in range(h):
        f=raw[y*(stride+1)]; line=bytearray(raw[y*(stride+1)+1:(y+1)*(stride+1)])
        for x in range(stride):
            a=line[x-bpp] if x>=bpp else 0; b=prev[x]; c=prev[x-bpp] if x>=bpp else 0
            if f==1: line[x]=(line[x]+a)&255
            elif f==2: line[x]=(line[x]+b)&255
            elif f==3: line[x]=(line[x]+(a+b)//2)&255
            elif f==4:
                p=a+b-c; pa,pb,pc=abs(p-a),abs(p-b),abs(p-c)
                pr=a if pa<=pb and pa<=pc else (b if pb<=pc else c); line[x]=(line[x]+pr)&255
        out.append(bytes(line)); prev=line
    return w,h,lambda x,y: tuple(out[y][x*3:x*3+3])
# png_pixel.py FILE X Y...: prints "R G B" for each pixel (x, y) of an 8-bit RGB PNG.
w, h, px = load(sys.argv[1])
for i in range(2, len(sys.argv) - 1, 2):
    print(*px(int(sys.argv[i]), int(sys.argv[i + 1])))
