"""Draws resources/icon.svg, the program icon and fallback station picture.
resources/icon.png is rendered from it at 128 x 128 (QSvgRenderer or rsvg-convert)."""
import os
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
svg = '''<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="128" height="128" viewBox="0 0 128 128">
<defs>
  <linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#575757"/><stop offset="1" stop-color="#2e2e2e"/>
  </linearGradient>
  <linearGradient id="face" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#1c1f1c"/><stop offset="1" stop-color="#0c0e0c"/>
  </linearGradient>
  <radialGradient id="glow" cx="0.5" cy="0.5" r="0.5">
    <stop offset="0" stop-color="#00FF00" stop-opacity="0.35"/><stop offset="1" stop-color="#00FF00" stop-opacity="0"/>
  </radialGradient>
</defs>
<rect x="4" y="4" width="120" height="120" rx="26" fill="#121212"/>
<rect x="6" y="6" width="116" height="116" rx="24" fill="url(#tile)"/>
<rect x="6.75" y="6.75" width="114.5" height="114.5" rx="23.3" fill="none" stroke="#8a8a8a" stroke-opacity="0.5" stroke-width="1.5"/>
<rect x="16" y="16" width="96" height="96" rx="16" fill="url(#face)"/>
<rect x="16.5" y="16.5" width="95" height="95" rx="15.5" fill="none" stroke="#000000" stroke-opacity="0.7" stroke-width="1"/>
<circle cx="84" cy="44" r="26" fill="url(#glow)"/>
<path d="M36 30 V98 M36 70 L72 30 M50 56 L76 98" fill="none" stroke="#E0E0E0" stroke-width="12" stroke-linecap="round" stroke-linejoin="round"/>
<circle cx="84" cy="44" r="5.5" fill="#00FF00"/>
<path d="M94 32 A16 16 0 0 1 96 56" fill="none" stroke="#00FF00" stroke-width="5" stroke-linecap="round"/>
<path d="M101 23 A28 28 0 0 1 104.5 64" fill="none" stroke="#00FF00" stroke-width="5" stroke-linecap="round" stroke-opacity="0.75"/>
</svg>
'''
open(os.path.join(ROOT, 'resources', 'icon.svg'), 'w').write(svg)
