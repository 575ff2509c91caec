{{ A first program: toggles pin 16 once a second. }}
CON
  _clkmode = xtal1 + pll16x
  _xinfreq = 5_000_000

PUB main
  dira[16] := 1
  repeat
    !outa[16]
    waitcnt(clkfreq + cnt)
