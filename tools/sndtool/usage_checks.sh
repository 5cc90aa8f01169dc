#!/usr/bin/env bash
# sndtool's command lines checked from outside: every command's help, and the one wrong-use line
# (and status) of each kind of mistake, word for word. SNDTOOL names the binary.
set -u
B=${SNDTOOL:?set SNDTOOL to the sndtool binary}
T=$(mktemp -d)
W=$T/work
trap 'rm -rf "$T"' EXIT
mkdir "$W" && cd "$W" || exit 1
fail=0
sox -n -r 22050 -b 16 -c 1 in.wav synth 0.2 sine 440 vol 0.5

for cmd in "" tone play pantable cycle "bank pack" "bank info" "bank decode" "bank play" mkstream stream \
    check demo music speech; do
    # shellcheck disable=SC2086
    out=$("$B" $cmd --help 2> "$T/err")
    rc=$?
    [ $rc = 0 ] && [ ! -s "$T/err" ] && [ "$(echo "$out" | head -1 | cut -c1-15)" = "Usage: sndtool " ] &&
        [ "$(echo "$out" | grep -v '^  ' | grep -v '^$' | tail -1)" = "Exit status:" ] ||
        { echo "FAIL: help of '$cmd' (status $rc)"; fail=1; }
done

# status%standard error after "sndtool: " and before " (see --help)" for wrong use%arguments
while IFS='%' read -r want line args; do
    [ -z "$want" ] && continue
    eval "set -- $args"
    "$B" "$@" > /dev/null 2> "$T/err"
    rc=$?
    [ "$want" = 2 ] && line="$line (see --help)"
    got=$(cat "$T/err")
    [ "$rc" = "$want" ] && [ "$got" = "sndtool: $line" ] ||
        { echo "FAIL: sndtool $args: status $rc, '$got'; wanted $want, 'sndtool: $line'"; fail=1; }
done << 'CASES'
2%no command given%
2%unknown command 'whistle'%whistle
2%unknown option --bogus%--bogus
2%option --bogus needs a value%tone --bogus
2%unknown option --bogus%tone --bogus 1
2%option --freq needs a value%tone --freq
2%--freq wants a positive number of Hz%tone --freq x --seconds 1 --out o.wav
2%--seconds wants a positive number up to 3600%tone --freq=1000 --seconds=3601 --out o.wav
2%tone needs --out FILE.wav%tone --freq 1000 --seconds 1
2%tone needs --seconds S%tone --freq 1000 --out o.wav
2%--pan wants a 16-bit angle (decimal or 0x hex)%tone --freq 1000 --seconds 1 --out o.wav --pan 0x10000
2%--channels wants 1, 2, 4 or 6%tone --freq 1000 --seconds 1 --out o.wav --channels 3
2%--backend wants null or sdl%tone --freq 1000 --seconds 1 --out o.wav --backend alsa
2%--stats takes no value%tone --freq 1000 --seconds 1 --out o.wav --stats=1
2%tone takes no further argument 'stray'%tone --freq 1000 --seconds 1 --out o.wav stray
2%--voices is for tone only%play --in in.wav --out o.wav --voices 2
1%MISSING.wav: cannot open MISSING.wav%play --in MISSING.wav --out o.wav
2%pantable --channels wants 1, 2, 4 or 5%pantable --channels 6
2%pantable --channels wants 1, 2, 4 or 5%pantable --channels x
2%cycle needs --count N%cycle
2%--count wants a number of cycles%cycle --count 1000001
2%bank needs pack, info, decode or play%bank
2%unknown bank command 'foo'%bank foo
2%bank pack needs at least one WAV%bank pack --out b.bnk
2%"+" must stand between two WAV files%bank pack + in.wav --out b.bnk
2%"+" must be followed by a WAV file%bank pack in.wav + --out b.bnk
2%--codec wants pcm, pcm8, adpcm or lpc%bank pack in.wav --out b.bnk --codec mp3
2%--loop runs past the end of in.wav%bank pack in.wav --out b.bnk --loop 40000:5000
2%bad value for --root%bank pack in.wav --out b.bnk --root 128
2%option --bogus needs a value%bank pack in.wav --out b.bnk --bogus
2%bank info needs FILE%bank info
2%bank info takes only FILE%bank info a b
1%MISSING.bnk: No such file or directory%bank info MISSING.bnk
2%bank decode needs --patch N%bank decode MISSING.bnk
2%bad option or value: --block 0%bank decode MISSING.bnk --block 0 --patch 0 --out o.wav
2%bad option or value: --bogus 1%bank decode MISSING.bnk --patch 0 --out o.wav --bogus 1
2%option --patch needs a value%bank decode MISSING.bnk --patch
2%bank play needs --out FILE.wav%bank play MISSING.bnk --patch 0
2%bad option or value: --rate 0%bank play MISSING.bnk --patch 0 --out o.wav --rate 0
2%mkstream needs --out and at least one input%mkstream in.wav
2%--align wants a byte count%mkstream --out s.str --align
2%--stretch wants an even segment length 2..510%mkstream --out s.str --stretch 3 in.wav
2%unknown option --bogus%mkstream --out s.str --bogus in.wav
2%--out wants a file%stream --out
2%option --rate needs a value%stream --out o.wav --rate
2%--rate wants 8000..48000%stream --out o.wav --rate 7999 MISSING.str
2%stream plays on the null back end only (--backend null)%stream --out o.wav --backend sdl MISSING.str
2%bad request MISSING.str@x%stream --out o.wav MISSING.str@x
1%MISSING.str: No such file or directory%stream --out o.wav MISSING.str
2%check needs --kind stream|path|speech|phrases|preset and a file%check --kind mp3 in.wav
2%check needs --kind stream|path|speech|phrases|preset and a file%check --kind
2%check takes no further argument 'b'%check --kind stream a b
2%demo wants one folder%demo a b
2%unexpected argument stray%music stray
2%--at wants T:CALL (event N, branch NODE, volume PERCENT, stop or flush)%music --path p --part p --seconds 1 --out o.wav --at 1:jump
2%music plays on the null back end only (--backend null)%music --path p --part p --seconds 1 --out o.wav --backend sdl
2%speech needs --table, --phrases, --samples and --out%speech --table t
2%--mode wants CHANNEL:MODE with channel 0..7 and mode 0..2%speech --table t --phrases p --samples s --out o.wav --mode 8:0
2%--rate wants a positive number of Hz%speech --table t --phrases p --samples s --out o.wav --rate 65536
CASES

# The table's cases wrote nothing; an option's value may follow "=".
[ -z "$(ls -A | grep -vx in.wav)" ] || { echo "FAIL: wrong use left files: $(ls -A)"; fail=1; }
[ "$("$B" pantable --channels=4 | head -1 | wc -w)" = 6 ] || { echo "FAIL: --channels=4"; fail=1; }
[ $fail = 0 ] && echo "usage checks passed"
exit $fail
