#!/usr/bin/env python3
"""Draws resources/skin/skin.svg and writes src/ui/SkinLayout.h from the one table below,
so the picture and the control rectangles cannot drift apart.
Usage: python3 resources/tools/skin.py [rects.txt]   (rects.txt: optional list for previews)"""
import math, os, sys
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))

W, H = 762, 665
# ---------------------------------------------------------------- layout
L = {}
def R(name, x, y, w, h): L[name] = (x, y, w, h)

# top bar: round buttons 18 x 18
R('MyButton8', 610, 12, 18, 18)
R('MyButton7', 636, 12, 18, 18)
R('MyButton6', 662, 12, 18, 18)
R('Command4', 698, 12, 18, 18)
R('Command2', 724, 12, 18, 18)
# display
R('Image1', 34, 62, 96, 96)
R('imgLand', 38, 172, 32, 24)
R('imgSprache', 94, 172, 32, 24)
R('lblName', 158, 60, 418, 32)
R('lblSong', 158, 95, 418, 34)
R('lblBPS', 158, 152, 118, 20)
R('lblGenre', 288, 152, 148, 20)
R('lblOrt', 448, 152, 128, 20)
R('ProgressBar1', 206, 196, 300, 10)
R('lblProgress', 516, 191, 60, 20)
R('Label4', 600, 138, 88, 22)
R('lblPlannedRecording', 600, 164, 88, 18)
R('lblZeit', 600, 60, 132, 30)
R('lblDatum', 600, 94, 132, 18)
R('picVUMeter0', 704, 132, 12, 80)
R('picVUMeter1', 720, 132, 12, 80)
# transport
R('MyButton2', 34, 258, 56, 56)
R('btnStop', 34, 258, 56, 56)
R('btnRecord', 110, 270, 44, 38)
R('btnFavorit', 162, 270, 44, 38)
R('Command1', 214, 270, 64, 38)
R('btnWeb', 286, 270, 44, 38)
R('btnExplorer', 338, 270, 44, 38)
# knobs
R('Knob1', 424, 258, 56, 56)
R('lblVol', 496, 288, 64, 20)
R('Knob2', 588, 258, 56, 56)
R('lblVolChan', 660, 288, 64, 20)
# presets and functions
for i in range(6):
    R('btnMemo%d' % (i + 1), 34 + 38 * i, 368, 32, 30)
R('btnFestsender', 268, 368, 32, 30)
R('MyButton3', 330, 352, 36, 28)
R('btnMekzettel', 540, 352, 36, 28)
R('MyButton4', 330, 386, 36, 28)
R('MyButton5', 540, 386, 36, 28)
# list and selectors
R('ListView1Short', 184, 432, 393, 137)
R('ListView1Tall', 184, 432, 393, 209)
R('btnRunterShort', 184, 568, 393, 17)
R('btnRunterTall', 184, 640, 393, 17)
R('txtSuche', 22, 450, 150, 22)
R('cboFiltern', 22, 482, 150, 22)
R('cboGenre', 22, 510, 150, 22)
R('cboLand', 22, 538, 150, 22)
R('cboSortieren', 22, 566, 150, 22)
R('txtCount', 22, 600, 150, 20)
R('fraToolTip', 556, 438, 190, 110)

# ---------------------------------------------------------------- drawing
out = []
def add(s): out.append(s)

def rrect(x, y, w, h, r, **kw):
    attrs = ' '.join('%s="%s"' % (k.replace('_', '-'), v) for k, v in kw.items())
    return '<rect x="%g" y="%g" width="%g" height="%g" rx="%g" ry="%g" %s/>' % (x, y, w, h, r, r, attrs)

def text(x, y, s, size=10, fill='#E0E0E0', anchor='start', weight='normal', family='DejaVu Sans', extra=''):
    s = s.replace('&', '&amp;').replace('<', '&lt;')
    return ('<text x="%g" y="%g" font-family="%s" font-size="%g" font-weight="%s" fill="%s" '
            'text-anchor="%s"%s>%s</text>' % (x, y, family, size, weight, fill, anchor, extra, s))

CAP = '#C8C8C8'    # printed captions
DIM = '#8C8C8C'    # small secondary captions on the panel
LCDCAP = '#7F8A7F' # captions inside the display

defs = '''<defs>
  <linearGradient id="body" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#4a4a4a"/><stop offset="0.5" stop-color="#424242"/><stop offset="1" stop-color="#3a3a3a"/>
  </linearGradient>
  <linearGradient id="plate" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#484848"/><stop offset="1" stop-color="#3b3b3b"/>
  </linearGradient>
  <linearGradient id="topbar" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#505050"/><stop offset="1" stop-color="#404040"/>
  </linearGradient>
  <linearGradient id="well" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#0e0e0e"/><stop offset="1" stop-color="#1c1c1c"/>
  </linearGradient>
  <linearGradient id="lcd" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#0a0c0a"/><stop offset="1" stop-color="#121612"/>
  </linearGradient>
  <linearGradient id="lcdglare" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#ffffff" stop-opacity="0.05"/><stop offset="1" stop-color="#ffffff" stop-opacity="0"/>
  </linearGradient>
  <linearGradient id="face" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#5a5a5a"/><stop offset="1" stop-color="#3a3a3a"/>
  </linearGradient>
  <linearGradient id="field" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#1a1a1a"/><stop offset="1" stop-color="#242424"/>
  </linearGradient>
  <radialGradient id="knobwell" cx="0.5" cy="0.5" r="0.5">
    <stop offset="0.80" stop-color="#161616"/><stop offset="1" stop-color="#2a2a2a"/>
  </radialGradient>
  <radialGradient id="roundface" cx="0.5" cy="0.35" r="0.65">
    <stop offset="0" stop-color="#626262"/><stop offset="1" stop-color="#383838"/>
  </radialGradient>
  <radialGradient id="playface" cx="0.5" cy="0.3" r="0.7">
    <stop offset="0" stop-color="#5e5e5e"/><stop offset="1" stop-color="#323232"/>
  </radialGradient>
</defs>'''

# silhouette: upper body, lower module with wings; drawn twice (rim trick)
OUTLINE = ('M 28 4 H 734 A 24 24 0 0 1 758 28 V 236 A 8 8 0 0 0 758 252 V 390 '
           'C 758 406 750 406 750 420 V 604 A 36 36 0 0 1 714 640 H 602 A 10 10 0 0 0 592 650 '
           'V 649 A 14 14 0 0 1 578 663 H 184 A 14 14 0 0 1 170 649 V 650 A 10 10 0 0 0 160 640 '
           'H 48 A 36 36 0 0 1 12 604 V 420 C 12 406 4 406 4 390 V 252 A 8 8 0 0 0 4 236 '
           'V 28 A 24 24 0 0 1 28 4 Z')
def silhouette(fill):
    return '<path d="%s" fill="%s"/>' % (OUTLINE, fill)

add(defs)
# rim
add('<path d="%s" fill="#141414" stroke="#141414" stroke-width="3"/>' % OUTLINE)
add(silhouette('url(#body)'))
# faint upper highlight along the top edge
add(rrect(5.5, 5.5, 751, 40, 22, fill='none', stroke='#6a6a6a', stroke_width='1', stroke_opacity='0.6'))
add(rrect(4, 4, 754, 40, 24, fill='url(#topbar)'))
add('<rect x="4" y="30" width="754" height="14" fill="#444444"/>')
add('<line x1="16" y1="43.5" x2="746" y2="43.5" stroke="#2a2a2a" stroke-width="1"/>')

# --- top bar: logo and round buttons
def waves(cx, cy, col):
    s = ['<circle cx="%g" cy="%g" r="2.6" fill="%s"/>' % (cx, cy, col)]
    for r, op in ((6, 0.9), (10, 0.6)):
        for sgn in (1, -1):
            a0, a1 = math.radians(-40), math.radians(40)
            x0 = cx + sgn * r * math.cos(a0); y0 = cy + r * math.sin(a0)
            x1 = cx + sgn * r * math.cos(a1); y1 = cy + r * math.sin(a1)
            s.append('<path d="M %.2f %.2f A %g %g 0 0 %d %.2f %.2f" fill="none" stroke="%s" '
                     'stroke-width="1.8" stroke-linecap="round" stroke-opacity="%g"/>'
                     % (x0, y0, r, r, 1 if sgn > 0 else 0, x1, y1, col, op))
    return '\n'.join(s)
add(waves(34, 22, '#00FF00'))
add(text(52, 28, 'Kestrune', 17, '#E0E0E0', weight='bold', extra=' letter-spacing="0.5"'))
add(text(150, 28, 'Internet-Radio', 10, DIM))

for n in ('MyButton8', 'MyButton7', 'MyButton6', 'Command4', 'Command2'):
    x, y, w, h = L[n]
    cx, cy = x + w / 2, y + h / 2
    add('<circle cx="%g" cy="%g" r="11.5" fill="#1a1a1a"/>' % (cx, cy))
    add('<circle cx="%g" cy="%g" r="11.5" fill="none" stroke="#5c5c5c" stroke-width="0.8" stroke-opacity="0.6"/>' % (cx, cy + 0.6))
    add('<circle cx="%g" cy="%g" r="9" fill="url(#roundface)"/>' % (cx, cy))
add('<line x1="689" y1="14" x2="689" y2="28" stroke="#2c2c2c" stroke-width="1"/>')
add('<line x1="690" y1="14" x2="690" y2="28" stroke="#555" stroke-width="1"/>')

# --- display
add(rrect(16, 48, 730, 192, 10, fill='#1f1f1f'))
add(rrect(16, 48.5, 730, 192, 10, fill='none', stroke='#5a5a5a', stroke_width='1', stroke_opacity='0.7'))
add(rrect(20, 52, 722, 184, 8, fill='url(#lcd)'))
add(rrect(20.5, 52.5, 721, 183, 7.5, fill='none', stroke='#000000', stroke_width='1', stroke_opacity='0.8'))
add(rrect(22, 54, 718, 60, 7, fill='url(#lcdglare)'))
# picture well, flags
x, y, w, h = L['Image1']
add(rrect(x - 3, y - 3, w + 6, h + 6, 4, fill='#050605', stroke='#2e332e', stroke_width='1'))
for n, cap in (('imgLand', 'Land'), ('imgSprache', 'Sprache')):
    x, y, w, h = L[n]
    add(rrect(x - 2, y - 2, w + 4, h + 4, 2, fill='#050605', stroke='#2e332e', stroke_width='1'))
    add(text(x + w / 2, y + h + 15, cap, 9, LCDCAP, 'middle'))
# dividers
add('<line x1="144.5" y1="62" x2="144.5" y2="224" stroke="#232823" stroke-width="1"/>')
add('<line x1="588.5" y1="62" x2="588.5" y2="224" stroke="#232823" stroke-width="1"/>')
add('<line x1="158" y1="130.5" x2="576" y2="130.5" stroke="#232823" stroke-width="1"/>')
add('<line x1="158" y1="182.5" x2="576" y2="182.5" stroke="#232823" stroke-width="1"/>')
add(text(158, 146, 'BITRATE', 8.5, LCDCAP, extra=' letter-spacing="1"'))
add(text(288, 146, 'GENRE', 8.5, LCDCAP, extra=' letter-spacing="1"'))
add(text(448, 146, 'ORT', 8.5, LCDCAP, extra=' letter-spacing="1"'))
x, y, w, h = L['ProgressBar1']
add(text(158, 205, 'PUFFER', 8.5, LCDCAP, extra=' letter-spacing="1"'))
add(rrect(x - 2, y - 2, w + 4, h + 4, 3, fill='#050605', stroke='#2e332e', stroke_width='1'))
for i in range(1, 10):
    tx = x + w * i / 10
    add('<line x1="%g" y1="%g" x2="%g" y2="%g" stroke="#1c221c" stroke-width="1"/>' % (tx, y, tx, y + h))
# right block: clock, meters
for n in ('picVUMeter0', 'picVUMeter1'):
    x, y, w, h = L[n]
    add(rrect(x - 2, y - 2, w + 4, h + 4, 2, fill='#050605', stroke='#2e332e', stroke_width='1'))
    add(text(x + w / 2, y + h + 15, 'L' if n.endswith('0') else 'R', 9, LCDCAP, 'middle'))
x, y, w, h = L['picVUMeter0']
for i in range(0, 5):
    ty = y + h - h * i / 4
    add('<line x1="%g" y1="%g" x2="%g" y2="%g" stroke="%s" stroke-width="1"/>'
        % (x - 9, ty - 0.5 if i == 4 else ty - 0.5, x - 4, ty - 0.5, '#3f5a3f' if i == 4 else '#2e382e'))
add('<line x1="600" y1="124.5" x2="692" y2="124.5" stroke="#232823" stroke-width="1"/>')
add(text(690, 227, 'PEGEL', 8.5, LCDCAP, 'end', extra=' letter-spacing="1"'))

# --- control deck
add(rrect(16, 248, 730, 168, 10, fill='#363636'))
add(rrect(16, 248.5, 730, 168, 10, fill='none', stroke='#2a2a2a', stroke_width='1'))
def plate(x, y, w, h):
    add(rrect(x, y, w, h, 7, fill='url(#plate)'))
    add(rrect(x + 0.5, y + 0.5, w - 1, h - 1, 6.5, fill='none', stroke='#5e5e5e', stroke_width='1', stroke_opacity='0.55'))
    add('<line x1="%g" y1="%g" x2="%g" y2="%g" stroke="#262626" stroke-width="1"/>' % (x + 6, y + h + 0.5, x + w - 6, y + h + 0.5))
plate(22, 252, 384, 86)    # transport
plate(412, 252, 328, 86)   # volume
plate(22, 344, 290, 68)    # presets
plate(318, 344, 422, 68)   # functions

def button(n, r=5):
    x, y, w, h = L[n]
    add(rrect(x - 2, y - 2, w + 4, h + 4, r + 2, fill='#1a1a1a'))
    add(rrect(x - 2, y - 1.5, w + 4, h + 4, r + 2, fill='none', stroke='#606060', stroke_width='0.8', stroke_opacity='0.5'))
    add(rrect(x, y, w, h, r, fill='url(#face)'))
    add(rrect(x + 0.5, y + 0.5, w - 1, h - 1, r - 0.5, fill='none', stroke='#6e6e6e', stroke_width='1', stroke_opacity='0.6'))

# play
x, y, w, h = L['MyButton2']
cx, cy = x + w / 2, y + h / 2
add('<circle cx="%g" cy="%g" r="32" fill="#151515"/>' % (cx, cy))
add('<circle cx="%g" cy="%g" r="32" fill="none" stroke="#606060" stroke-width="0.8" stroke-opacity="0.5" transform="translate(0,0.7)"/>' % (cx, cy))
add('<circle cx="%g" cy="%g" r="30.5" fill="none" stroke="#00FF00" stroke-width="1" stroke-opacity="0.35"/>' % (cx, cy))
add('<circle cx="%g" cy="%g" r="28" fill="url(#playface)"/>' % (cx, cy))
add('<circle cx="%g" cy="%g" r="27.5" fill="none" stroke="#707070" stroke-width="1" stroke-opacity="0.5"/>' % (cx, cy))
add(text(cx, 331, 'Wiedergabe', 10, CAP, 'middle'))
for n, cap in (('btnRecord', 'Aufnahme'), ('btnFavorit', 'Favorit'), ('Command1', 'Booster'),
               ('btnWeb', 'Website'), ('btnExplorer', 'Ordner')):
    button(n)
    x, y, w, h = L[n]
    add(text(x + w / 2, 331, cap, 10, CAP, 'middle'))

# knobs
def knob(n, cap, val):
    x, y, w, h = L[n]
    cx, cy = x + w / 2, y + h / 2
    for i in range(11):
        a = math.radians(135 + 27 * i)
        r0, r1 = 32, 36 if i in (0, 5, 10) else 34.5
        add('<line x1="%.2f" y1="%.2f" x2="%.2f" y2="%.2f" stroke="%s" stroke-width="1.2" stroke-linecap="round"/>'
            % (cx + r0 * math.cos(a), cy + r0 * math.sin(a), cx + r1 * math.cos(a), cy + r1 * math.sin(a),
               '#00FF00' if i == 10 else '#9a9a9a'))
    add('<circle cx="%g" cy="%g" r="30" fill="url(#knobwell)"/>' % (cx, cy))
    add('<circle cx="%g" cy="%g" r="30" fill="none" stroke="#606060" stroke-width="0.8" stroke-opacity="0.5" transform="translate(0,0.7)"/>' % (cx, cy))
    vx, vy, vw, vh = L[val]
    add(text(vx, 280, cap, 10.5, '#E0E0E0', weight='bold'))
    add(rrect(vx - 1, vy - 1, vw + 2, vh + 2, 3, fill='#0b0d0b', stroke='#2a2a2a', stroke_width='1'))
knob('Knob1', 'Vol. Gesamt', 'lblVol')
knob('Knob2', 'Vol. Channel', 'lblVolChan')
add('<line x1="572.5" y1="262" x2="572.5" y2="328" stroke="#2c2c2c" stroke-width="1"/>')
add('<line x1="573.5" y1="262" x2="573.5" y2="328" stroke="#505050" stroke-width="1"/>')

# presets
add(text(34, 360, 'FESTSENDER', 8.5, DIM, extra=' letter-spacing="1"'))
for i in range(6):
    n = 'btnMemo%d' % (i + 1)
    button(n, 4)
    x, y, w, h = L[n]
    add(text(x + w / 2, y + h / 2 + 5, str(i + 1), 13, '#E0E0E0', 'middle', 'bold'))
button('btnFestsender', 4)
x, y, w, h = L['btnFestsender']
add(text(x + w / 2, 360, 'SPEICHERN', 8.5, DIM, 'middle', extra=' letter-spacing="1"'))
add('<line x1="259.5" y1="366" x2="259.5" y2="400" stroke="#2c2c2c" stroke-width="1"/>')
add('<line x1="260.5" y1="366" x2="260.5" y2="400" stroke="#525252" stroke-width="1"/>')
# functions
for n, cap in (('MyButton3', 'Senderliste aktualisieren'), ('btnMekzettel', 'Merkzettel'),
               ('MyButton4', 'Eigenen Sender hinzufügen'), ('MyButton5', 'Sender-Eigenschaften')):
    button(n, 4)
    x, y, w, h = L[n]
    add(text(x + w + 10, y + h / 2 + 4, cap, 11, CAP))

# --- lower module
# wings plates
add('<path d="M 24 424 H 182 V 636 H 48 A 32 32 0 0 1 16 604 V 432 A 8 8 0 0 1 24 424 Z" fill="url(#plate)"/>')
add('<path d="M 24.5 424.5 H 181.5" stroke="#5e5e5e" stroke-opacity="0.55" stroke-width="1"/>')
add('<path d="M 738 424 H 580 V 636 H 714 A 32 32 0 0 0 746 604 V 432 A 8 8 0 0 0 738 424 Z" fill="url(#plate)"/>')
add('<path d="M 737.5 424.5 H 580.5" stroke="#5e5e5e" stroke-opacity="0.55" stroke-width="1"/>')
# list recess
add(rrect(177, 425, 407, 237, 8, fill='#141414'))
add(rrect(177, 425.7, 407, 237, 8, fill='none', stroke='#5e5e5e', stroke_width='0.8', stroke_opacity='0.5'))
add(rrect(182, 430, 397, 229, 4, fill='url(#field)'))
for yy in range(600, 652, 6):
    add('<line x1="200" y1="%g" x2="561" y2="%g" stroke="#2a2a2a" stroke-width="1" stroke-opacity="0.5"/>' % (yy + 0.5, yy + 0.5))
# selectors
x, y, w, h = L['txtSuche']
add(text(x, y - 6, 'Suche:', 11, '#E0E0E0', weight='bold'))
def field(n):
    x, y, w, h = L[n]
    add(rrect(x - 2, y - 2, w + 4, h + 4, 4, fill='#151515'))
    add(rrect(x - 2, y - 1.4, w + 4, h + 4, 4, fill='none', stroke='#5e5e5e', stroke_width='0.8', stroke_opacity='0.5'))
    add(rrect(x, y, w, h, 3, fill='#262626'))
for n in ('txtSuche', 'cboFiltern', 'cboGenre', 'cboLand', 'cboSortieren', 'txtCount'):
    field(n)

# right wing: speaker grille and a brand plate
gx0, gy0 = 598, 446
for r_ in range(9):
    for c in range(11):
        cx, cy = gx0 + c * 13 + (6.5 if r_ % 2 else 0), gy0 + r_ * 12
        if cx > 736:
            continue
        add('<circle cx="%g" cy="%g" r="3.4" fill="#1a1a1a"/>' % (cx, cy))
        add('<circle cx="%g" cy="%.1f" r="3.4" fill="none" stroke="#5a5a5a" stroke-width="0.6" stroke-opacity="0.6"/>' % (cx, cy + 0.6))
add(waves(612, 600, '#8C8C8C'))
add(text(628, 604, 'Kestrune', 12, '#B0B0B0', weight='bold'))
add(text(628, 617, 'Internet-Radio', 9, DIM))

svg = ('<?xml version="1.0" encoding="UTF-8"?>\n'
       '<!-- Kestrune main window skin. Control positions: src/ui/SkinLayout.h (keep both in step).\n'
       '     Unpainted (transparent) pixels become see-through. Font: DejaVu Sans. -->\n'
       '<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="%d" height="%d" viewBox="0 0 %d %d">\n'
       % (W, H, W, H) + '\n'.join(out) + '\n</svg>\n')
open(ROOT + '/resources/skin/skin.svg', 'w').write(svg)

if len(sys.argv) > 1:
    with open(sys.argv[1], 'w') as f:
        for k, v in L.items():
            f.write('%s %d %d %d %d\n' % ((k,) + v))

order = list(L.keys())
hdr = ['#pragma once', '',
       '// Where the main window\'s controls stand on the skin, in pixels from the top-left of',
       '// the 762 x 665 skin picture. The picture (resources/skin/skin.svg) and this header',
       '// belong together: the skin draws the wells, bezels and printed captions under these',
       '// rectangles, so a rectangle moved here must be moved in the picture as well. Both are',
       '// written by resources/tools/skin.py from one table: change the table there and rerun it.',
       '',
       '#include <QColor>', '#include <QRect>', '#include <QSize>', '',
       'namespace SkinLayout {', '',
       'inline constexpr QSize skinSize{762, 665};', '',
       '// Colours of the face as 0xRRGGBB (alpha byte 0: use QColor(kPanel), which makes',
       '// the colour opaque, or QColor::fromRgb(kPanel)).',
       'inline constexpr QRgb kPanel = 0x404040;',
       'inline constexpr QRgb kText = 0xE0E0E0;',
       'inline constexpr QRgb kHighlight = 0x00FF00;',
       '// Background of the display wells and the list recess, for widgets that paint',
       '// their own background instead of staying transparent.',
       'inline constexpr QRgb kDisplay = 0x0E110E;',
       'inline constexpr QRgb kField = 0x262626;',
       'inline constexpr QRgb kRecess = 0x1E1E1E;', '']
groups = [
 ('Top bar: round buttons (18 x 18, faces drawn by the skin)', ['MyButton8', 'MyButton7', 'MyButton6', 'Command4', 'Command2']),
 ('Display (near-black background)', ['lblName', 'lblSong', 'lblBPS', 'lblGenre', 'lblOrt', 'lblZeit', 'lblDatum',
   'picVUMeter0', 'picVUMeter1', 'ProgressBar1', 'lblProgress', 'Label4', 'lblPlannedRecording', 'imgLand', 'imgSprache', 'Image1']),
 ('Transport (btnStop stands exactly on MyButton2)', ['MyButton2', 'btnStop', 'btnRecord', 'btnFavorit', 'Command1', 'btnWeb', 'btnExplorer']),
 ('Volume knobs and their value readouts', ['Knob1', 'lblVol', 'Knob2', 'lblVolChan']),
 ('Presets (the digits are printed on the skin) and functions', ['btnMemo1', 'btnMemo2', 'btnMemo3', 'btnMemo4', 'btnMemo5', 'btnMemo6',
   'btnFestsender', 'MyButton3', 'btnMekzettel', 'MyButton4', 'MyButton5']),
 ('Selectors beside the list', ['txtSuche', 'cboFiltern', 'cboGenre', 'cboLand', 'cboSortieren', 'txtCount']),
 ('Station list and its size toggle (short and tall layout)', ['ListView1Short', 'ListView1Tall', 'btnRunterShort', 'btnRunterTall']),
 ('Hover panel beside the list, over the right wing', ['fraToolTip']),
]
seen = set()
for title, names in groups:
    hdr.append('// ' + title)
    for n in names:
        x, y, w, h = L[n]; seen.add(n)
        hdr.append('inline constexpr QRect %s{%d, %d, %d, %d};' % (n, x, y, w, h))
    hdr.append('')
assert seen == set(L), set(L) - seen
hdr += ['} // namespace SkinLayout', '']
open(ROOT + '/src/ui/SkinLayout.h', 'w').write('\n'.join(hdr))
print('ok', len(L), 'rects')
