"""Draws the small pictures and button icons in resources/icons/."""
import os
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
D = os.path.join(ROOT, 'resources', 'icons') + '/'
G = '#E0E0E0'; GR = '#00FF00'; HALO = '#141414'
def svg(name, body, size=16):
    open(D + name + '.svg', 'w').write(
        '<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" version="1.1" '
        'width="%d" height="%d" viewBox="0 0 %d %d">\n%s\n</svg>\n' % (size, size, size, size, body))
def line(d, w, col=G, halo=True, fill='none', join='round'):
    s = ''
    if halo:
        s += ('<path d="%s" fill="%s" stroke="%s" stroke-opacity="0.55" stroke-width="%g" '
              'stroke-linecap="round" stroke-linejoin="round"/>\n' % (d, 'none' if fill == 'none' else HALO, HALO, w + 1.6))
    s += ('<path d="%s" fill="%s" stroke="%s" stroke-width="%g" stroke-linecap="round" stroke-linejoin="%s"/>'
          % (d, fill, col, w, join))
    return s
def filled(d, col, halo=True):
    s = ''
    if halo:
        s += '<path d="%s" fill="%s" fill-opacity="0.55" stroke="%s" stroke-opacity="0.55" stroke-width="1.6" stroke-linejoin="round"/>\n' % (d, HALO, HALO)
    return s + '<path d="%s" fill="%s"/>' % (d, col)

import math
def star(cx, cy, R, r):
    pts = []
    for i in range(10):
        a = math.radians(-90 + 36 * i); rr = R if i % 2 == 0 else r
        pts.append('%.2f %.2f' % (cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return 'M ' + ' L '.join(pts) + ' Z'

# rating: a star (hollow for 0, green for 1..5) with the digit beside it
DIG = {  # seven-segment-like digits in a 4 x 8 box at (0,0), stroked paths
    '0': 'M0 0 H4 V8 H0 Z', '1': 'M1.2 1.4 L3 0 V8', '2': 'M0 0 H4 V4 H0 V8 H4', '3': 'M0 0 H4 V8 H0 M0.8 4 H4',
    '4': 'M0 0 V4.5 H4 M3 1.5 V8', '5': 'M4 0 H0 V3.6 H4 V8 H0'}
for n in range(6):
    s = star(5.6, 8.2, 5.4, 2.3)
    body = line(s, 1.1, G if n == 0 else GR, fill='#2a2a2a' if n == 0 else GR)
    # the digit, translated into the right half
    dd = DIG[str(n)]
    body += '\n<g transform="translate(11,4)">' + line(dd, 1.5, G if n else '#A0A0A0', join='miter') + '</g>'
    svg('bewertung%d' % n, body)

svg('yes', line('M3 8.5 L6.5 12 L13 4.5', 2.2, GR))
svg('no', line('M4.5 4.5 L11.5 11.5 M11.5 4.5 L4.5 11.5', 2.0, G))
svg('up', filled('M5 2 L9 7.5 H1 Z', G, halo=False), 10)
svg('down', filled('M5 8 L9 2.5 H1 Z', G, halo=False), 10)
# menu icons (16): edit (pencil), del (report as faulty: crossed circle), sync (random: two arrows)
svg('edit', line('M3 13 L3.6 10.2 L10.8 3 L13 5.2 L5.8 12.4 Z M9.4 4.4 L11.6 6.6', 1.3) + '\n' +
    '<path d="M3 13 L3.6 10.2 L5.8 12.4 Z" fill="%s"/>' % GR)
svg('del', line('M8 2.2 A5.8 5.8 0 1 1 7.99 2.2 Z', 1.3) + '\n' + line('M5.6 5.6 L10.4 10.4 M10.4 5.6 L5.6 10.4', 1.5, GR, halo=False))
svg('sync', line('M2.5 7.5 A5.5 5.5 0 0 1 12.4 4.6 M13.5 8.5 A5.5 5.5 0 0 1 3.6 11.4', 1.4) + '\n' +
    filled('M14 2 V6.4 H9.6 Z', GR) + '\n' + filled('M2 14 V9.6 H6.4 Z', GR))

# player and function icons, 24 x 24
S = 1.8
svg('play', filled('M8 5 L19 12 L8 19 Z', G) + '\n' + line('M8 5 L19 12 L8 19 Z', 1.2, G, halo=False), 24)
svg('stop', filled('M6.5 6.5 H17.5 V17.5 H6.5 Z', G) + '\n' + line('M6.5 6.5 H17.5 V17.5 H6.5 Z', 1.2, G, halo=False), 24)
svg('record', line('M12 4.5 A7.5 7.5 0 1 1 11.99 4.5 Z', S) + '\n<circle cx="12" cy="12" r="3.6" fill="#C03030"/>', 24)
svg('rec_active', line('M12 4.5 A7.5 7.5 0 1 1 11.99 4.5 Z', S, '#FF4040') + '\n<circle cx="12" cy="12" r="4.6" fill="#FF2020"/>', 24)
heart = 'M12 19.5 L5.2 12.6 A3.9 3.9 0 0 1 12 7.2 A3.9 3.9 0 0 1 18.8 12.6 Z'
svg('favorite', line(heart, S) + '\n<g transform="translate(12 13) scale(0.42) translate(-12 -13)"><path d="%s" fill="%s"/></g>' % (heart, GR), 24)
svg('booster', line('M6 4.5 V19.5 M12 4.5 V19.5 M18 4.5 V19.5', 1.4, '#9A9A9A') + '\n' +
    line('M4 14 H8 M10 9 H14', 2.6, G) + '\n' + line('M16 6.5 H20', 2.6, GR), 24)
svg('web', line('M12 3.5 A8.5 8.5 0 1 1 11.99 3.5 Z M12 3.5 C7.5 8 7.5 16 12 20.5 C16.5 16 16.5 8 12 3.5 M3.5 12 H20.5 M5 7.5 H19 M5 16.5 H19', 1.4) + '\n<circle cx="12" cy="12" r="1.6" fill="%s"/>' % GR, 24)
svg('folder', line('M3.5 7 V18 Q3.5 19 4.5 19 H19.5 Q20.5 19 20.5 18 V9 Q20.5 8 19.5 8 H11.5 L9.5 5.5 H4.5 Q3.5 5.5 3.5 6.5 Z', S) + '\n' +
    line('M3.5 10.5 H20.5', 1.2, GR, halo=False), 24)
svg('help', line('M12 3.5 A8.5 8.5 0 1 1 11.99 3.5 Z', S) + '\n' + line('M9.2 9.6 A2.8 2.8 0 1 1 12.9 12.2 Q12 12.6 12 13.8 V14.2', 2.0, GR, halo=False) +
    '\n<circle cx="12" cy="17.2" r="1.25" fill="%s"/>' % GR, 24)
svg('info', line('M12 3.5 A8.5 8.5 0 1 1 11.99 3.5 Z', S) + '\n' + line('M12 11 V17', 2.2, GR, halo=False) +
    '\n<circle cx="12" cy="7.6" r="1.35" fill="%s"/>' % GR, 24)
svg('minimize', line('M6 16.5 H18', 2.6), 24)
svg('close', line('M7 7 L17 17 M17 7 L7 17', 2.6), 24)
svg('view', line('M3.5 5.5 H14.5 V16.5 H3.5 Z', S) + '\n' +
    line('M9.5 8.5 H20.5 V19.5 H9.5 Z', S, GR).replace('stroke-linejoin="round"/>', 'stroke-linejoin="round" stroke-dasharray="2.75 2.75"/>'), 24)
svg('list_update', line('M4 6 H12 M4 10.5 H10 M4 15 H9', S) + '\n' +
    line('M13.5 17.8 A4.8 4.8 0 1 0 13.2 12.2', S, GR) + '\n' + filled('M11.2 9.4 L15.6 10.4 L12.6 13.8 Z', GR), 24)
svg('memo', line('M6 3.5 H15 L19 7.5 V20.5 H6 Z M15 3.5 V7.5 H19', S) + '\n' + line('M9 11 H16 M9 14 H16 M9 17 H13.5', 1.3, GR, halo=False), 24)
svg('add_station', line('M4 9.5 H16 Q17 9.5 17 10.5 V19 Q17 20 16 20 H4 Q3 20 3 19 V10.5 Q3 9.5 4 9.5 Z M6 9.5 L13 4', S) + '\n' +
    '<circle cx="7.5" cy="14.8" r="2.3" fill="none" stroke="%s" stroke-width="1.4"/>' % G + '\n' +
    line('M19.5 3.5 V10.5 M16 7 H23', 2.2, GR), 24)
svg('edit_station', line('M4 9.5 H16 Q17 9.5 17 10.5 V19 Q17 20 16 20 H4 Q3 20 3 19 V10.5 Q3 9.5 4 9.5 Z M6 9.5 L13 4', S) + '\n' +
    line('M6.5 14 H13.5 M6.5 17 H11', 1.3) + '\n' + line('M13.5 20.5 L14.2 17.8 L20.2 11.8 L22 13.6 L16 19.6 Z', 1.3, GR), 24)
svg('preset', line('M6.5 3.5 H17.5 V20.5 L12 16.5 L6.5 20.5 Z', S) + '\n' + line('M12 7 V13 M9 10 H15', 2.0, GR, halo=False), 24)
print('icons ok')
