"""Draws the country and language pictures in resources/flags/ (32 x 24, 4:3)."""
import os
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
import math
D = os.path.join(ROOT, 'resources', 'flags') + '/'
def svg(body, w=32, h=24, outline=True):
    o = ('<rect x="0.5" y="0.5" width="%g" height="%g" fill="none" stroke="#808080" stroke-opacity="0.7" stroke-width="1"/>'
         % (w - 1, h - 1)) if outline else ''
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" version="1.1" '
            'width="%d" height="%d" viewBox="0 0 %d %d">\n%s\n%s\n</svg>\n' % (w, h, w, h, body, o))
def hstripes(*cols, weights=None):
    weights = weights or [1] * len(cols)
    tot = sum(weights); y = 0; s = []
    for c, wgt in zip(cols, weights):
        hh = 24 * wgt / tot
        s.append('<rect x="0" y="%g" width="32" height="%g" fill="%s"/>' % (y, hh + (0.01 if c != cols[-1] else 0), c)); y += hh
    return '\n'.join(s)
def vstripes(*cols):
    w = 32 / len(cols)
    return '\n'.join('<rect x="%g" y="0" width="%g" height="24" fill="%s"/>' % (i * w, w, c) for i, c in enumerate(cols))
F = {}
F['deutschland'] = hstripes('#000000', '#DD0000', '#FFCE00')
F['oesterreich'] = hstripes('#C8102E', '#FFFFFF', '#C8102E')
F['schweiz'] = ('<rect width="32" height="24" fill="#DA291C"/>'
                '<rect x="13.5" y="4.5" width="5" height="15" fill="#FFFFFF"/>'
                '<rect x="8.5" y="9.5" width="15" height="5" fill="#FFFFFF"/>')
# Union flag, counterchanged red saltire
uk = ['<rect width="32" height="24" fill="#012169"/>',
      '<path d="M0 0 L32 24 M32 0 L0 24" stroke="#FFFFFF" stroke-width="4.8"/>']
C = (16, 12)
for corner, n in (((0, 0), (-0.6, 0.8)), ((32, 0), (-0.6, -0.8)), ((32, 24), (0.6, -0.8)), ((0, 24), (0.6, 0.8))):
    k = 1.6
    pts = [C, (C[0] + n[0] * k, C[1] + n[1] * k), (corner[0] + n[0] * k, corner[1] + n[1] * k), corner]
    uk.append('<path d="M %s Z" fill="#C8102E"/>' % ' L '.join('%.2f %.2f' % p for p in pts))
uk += ['<rect x="12" y="0" width="8" height="24" fill="#FFFFFF"/>', '<rect x="0" y="8" width="32" height="8" fill="#FFFFFF"/>',
       '<rect x="13.6" y="0" width="4.8" height="24" fill="#C8102E"/>', '<rect x="0" y="9.6" width="32" height="4.8" fill="#C8102E"/>']
F['grossbritanien'] = '\n'.join(uk)
F['italien'] = vstripes('#009246', '#FFFFFF', '#CE2B37')
F['frankreich'] = vstripes('#0055A4', '#FFFFFF', '#EF4135')
F['spanien'] = (hstripes('#AA151B', '#F1BF00', '#AA151B', weights=[1, 2, 1]) +
   # simplified arms: two pillars, a crowned shield
   '\n<rect x="5.2" y="8.6" width="1.6" height="7.4" fill="#C8C8C8" stroke="#8C6A00" stroke-width="0.4"/>'
   '<rect x="13.2" y="8.6" width="1.6" height="7.4" fill="#C8C8C8" stroke="#8C6A00" stroke-width="0.4"/>'
   '<path d="M7.6 9 H12.4 V13.4 Q12.4 16.2 10 16.6 Q7.6 16.2 7.6 13.4 Z" fill="#C60B1E" stroke="#8C6A00" stroke-width="0.5"/>'
   '<rect x="10" y="9" width="2.4" height="3.6" fill="#F4F4F4"/>'
   '<rect x="7.6" y="12.6" width="2.4" height="3" fill="#F4F4F4"/>'
   '<path d="M7.8 8.4 L8.2 6.6 L9.1 7.6 L10 6.2 L10.9 7.6 L11.8 6.6 L12.2 8.4 Z" fill="#C8A000" stroke="#8C6A00" stroke-width="0.4"/>')
F['belgien'] = vstripes('#000000', '#FDDA24', '#EF3340')
F['bulgarien'] = hstripes('#FFFFFF', '#00966E', '#D62612')
F['daenemark'] = ('<rect width="32" height="24" fill="#C8102E"/>'
                  '<rect x="9.5" y="0" width="3.6" height="24" fill="#FFFFFF"/>'
                  '<rect x="0" y="10.2" width="32" height="3.6" fill="#FFFFFF"/>')
F['irland'] = vstripes('#169B62', '#FFFFFF', '#FF883E')
# North Macedonia: sun with eight rays spreading to the edges
mk = ['<rect width="32" height="24" fill="#D20000"/>']
rays = [((0, 0), (-2.6, 0), (0, 2.6)), ((32, 0), (29.4, 0), (32, 2.6)), ((32, 24), (29.4, 24), (32, 21.4)), ((0, 24), (2.6, 24), (0, 21.4))]
for c, a, b in rays:
    mk.append('<path d="M16 12 L%g %g L%g %g Z" fill="#FFE600"/>' % (a[0], a[1], b[0], b[1]))
for a, b in (((13.6, 0), (18.4, 0)), ((13.6, 24), (18.4, 24)), ((0, 9.4), (0, 14.6)), ((32, 9.4), (32, 14.6))):
    mk.append('<path d="M16 12 L%g %g L%g %g Z" fill="#FFE600"/>' % (a[0], a[1], b[0], b[1]))
mk.append('<circle cx="16" cy="12" r="4.6" fill="#D20000"/><circle cx="16" cy="12" r="3.7" fill="#FFE600"/>')
F['mazedonien'] = '\n'.join(mk)
F['niederlande'] = hstripes('#AE1C28', '#FFFFFF', '#21468B')
F['slowakei'] = (hstripes('#FFFFFF', '#0B4EA2', '#EE1C25') +
   '\n<path d="M6.4 5.4 H15.6 V12.6 Q15.6 17.4 11 19.2 Q6.4 17.4 6.4 12.6 Z" fill="#EE1C25" stroke="#FFFFFF" stroke-width="0.9"/>'
   '<rect x="10.4" y="7.2" width="1.2" height="8.4" fill="#FFFFFF"/>'
   '<rect x="8.9" y="8.7" width="4.2" height="1.1" fill="#FFFFFF"/>'
   '<rect x="8.1" y="10.8" width="5.8" height="1.2" fill="#FFFFFF"/>'
   '<path d="M7.2 15.6 Q8.4 13.9 9.4 15 Q11 13 12.6 15 Q13.6 13.9 14.8 15.6 Q13.7 17.6 11 18.6 Q8.3 17.6 7.2 15.6 Z" fill="#0B4EA2"/>')
F['slowenien'] = (hstripes('#FFFFFF', '#005DA4', '#ED1C24') +
   '\n<path d="M6.6 3.6 H12.6 V8.8 Q12.6 11.8 9.6 12.8 Q6.6 11.8 6.6 8.8 Z" fill="#005DA4" stroke="#ED1C24" stroke-width="0.7"/>'
   '<path d="M7.1 9.6 L8.4 7.6 L9.6 5.6 L10.8 7.6 L12.1 9.6 Z" fill="#FFFFFF"/>'
   '<path d="M7.4 10.4 Q8.5 9.8 9.6 10.4 Q10.7 11 11.8 10.4" fill="none" stroke="#005DA4" stroke-width="0.5"/>'
   '<circle cx="8.2" cy="4.9" r="0.55" fill="#FFDD00"/><circle cx="9.6" cy="4.5" r="0.55" fill="#FFDD00"/><circle cx="11" cy="4.9" r="0.55" fill="#FFDD00"/>')
F['luxemburg'] = hstripes('#EA141D', '#FFFFFF', '#51ADDA')
for k, v in F.items():
    open(D + k + '.svg', 'w').write(svg(v))
# neutral pictures: a grey globe and a speech bubble
open(D + 'land.svg', 'w').write(svg(
    '<rect width="32" height="24" rx="2" fill="#404040"/>'
    '<circle cx="16" cy="12" r="8.5" fill="#2a2a2a" stroke="#E0E0E0" stroke-width="1.3"/>'
    '<ellipse cx="16" cy="12" rx="3.8" ry="8.5" fill="none" stroke="#E0E0E0" stroke-width="1"/>'
    '<path d="M7.5 12 H24.5 M9 7.6 H23 M9 16.4 H23" stroke="#E0E0E0" stroke-width="1"/>'
    '<circle cx="16" cy="12" r="1.3" fill="#00FF00"/>', outline=True))
open(D + 'sprache.svg', 'w').write(svg(
    '<rect width="32" height="24" rx="2" fill="#404040"/>'
    '<path d="M8 5 H24 Q26 5 26 7 V14 Q26 16 24 16 H14 L10 19.5 V16 H8 Q6 16 6 14 V7 Q6 5 8 5 Z" fill="#2a2a2a" stroke="#E0E0E0" stroke-width="1.3" stroke-linejoin="round"/>'
    '<circle cx="11.5" cy="10.5" r="1.3" fill="#E0E0E0"/><circle cx="16" cy="10.5" r="1.3" fill="#00FF00"/><circle cx="20.5" cy="10.5" r="1.3" fill="#E0E0E0"/>', outline=True))
print('flags', len(F) + 2)
