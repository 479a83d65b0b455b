#pragma once

// Where the main window's controls stand on the skin, in pixels from the top-left of
// the 762 x 665 skin picture. The picture (resources/skin/skin.svg) and this header
// belong together: the skin draws the wells, bezels and printed captions under these
// rectangles, so a rectangle moved here must be moved in the picture as well. Both are
// written by resources/tools/skin.py from one table: change the table there and rerun it.

#include <QColor>
#include <QRect>
#include <QSize>

namespace SkinLayout {

inline constexpr QSize skinSize{762, 665};

// Colours of the face as 0xRRGGBB (alpha byte 0: use QColor(kPanel), which makes
// the colour opaque, or QColor::fromRgb(kPanel)).
inline constexpr QRgb kPanel = 0x404040;
inline constexpr QRgb kText = 0xE0E0E0;
inline constexpr QRgb kHighlight = 0x00FF00;
// Background of the display wells and the list recess, for widgets that paint
// their own background instead of staying transparent.
inline constexpr QRgb kDisplay = 0x0E110E;
inline constexpr QRgb kField = 0x262626;
inline constexpr QRgb kRecess = 0x1E1E1E;

// Top bar: round buttons (18 x 18, faces drawn by the skin)
inline constexpr QRect MyButton8{610, 12, 18, 18};
inline constexpr QRect MyButton7{636, 12, 18, 18};
inline constexpr QRect MyButton6{662, 12, 18, 18};
inline constexpr QRect Command4{698, 12, 18, 18};
inline constexpr QRect Command2{724, 12, 18, 18};

// Display (near-black background)
inline constexpr QRect lblName{158, 60, 418, 32};
inline constexpr QRect lblSong{158, 95, 418, 34};
inline constexpr QRect lblBPS{158, 152, 118, 20};
inline constexpr QRect lblGenre{288, 152, 148, 20};
inline constexpr QRect lblOrt{448, 152, 128, 20};
inline constexpr QRect lblZeit{600, 60, 132, 30};
inline constexpr QRect lblDatum{600, 94, 132, 18};
inline constexpr QRect picVUMeter0{704, 132, 12, 80};
inline constexpr QRect picVUMeter1{720, 132, 12, 80};
inline constexpr QRect ProgressBar1{206, 196, 300, 10};
inline constexpr QRect lblProgress{516, 191, 60, 20};
inline constexpr QRect Label4{600, 138, 88, 22};
inline constexpr QRect lblPlannedRecording{600, 164, 88, 18};
inline constexpr QRect imgLand{38, 172, 32, 24};
inline constexpr QRect imgSprache{94, 172, 32, 24};
inline constexpr QRect Image1{34, 62, 96, 96};

// Transport (btnStop stands exactly on MyButton2)
inline constexpr QRect MyButton2{34, 258, 56, 56};
inline constexpr QRect btnStop{34, 258, 56, 56};
inline constexpr QRect btnRecord{110, 270, 44, 38};
inline constexpr QRect btnFavorit{162, 270, 44, 38};
inline constexpr QRect Command1{214, 270, 64, 38};
inline constexpr QRect btnWeb{286, 270, 44, 38};
inline constexpr QRect btnExplorer{338, 270, 44, 38};

// Volume knobs and their value readouts
inline constexpr QRect Knob1{424, 258, 56, 56};
inline constexpr QRect lblVol{496, 288, 64, 20};
inline constexpr QRect Knob2{588, 258, 56, 56};
inline constexpr QRect lblVolChan{660, 288, 64, 20};

// Presets (the digits are printed on the skin) and functions
inline constexpr QRect btnMemo1{34, 368, 32, 30};
inline constexpr QRect btnMemo2{72, 368, 32, 30};
inline constexpr QRect btnMemo3{110, 368, 32, 30};
inline constexpr QRect btnMemo4{148, 368, 32, 30};
inline constexpr QRect btnMemo5{186, 368, 32, 30};
inline constexpr QRect btnMemo6{224, 368, 32, 30};
inline constexpr QRect btnFestsender{268, 368, 32, 30};
inline constexpr QRect MyButton3{330, 352, 36, 28};
inline constexpr QRect btnMekzettel{540, 352, 36, 28};
inline constexpr QRect MyButton4{330, 386, 36, 28};
inline constexpr QRect MyButton5{540, 386, 36, 28};

// Selectors beside the list
inline constexpr QRect txtSuche{22, 450, 150, 22};
inline constexpr QRect cboFiltern{22, 482, 150, 22};
inline constexpr QRect cboGenre{22, 510, 150, 22};
inline constexpr QRect cboLand{22, 538, 150, 22};
inline constexpr QRect cboSortieren{22, 566, 150, 22};
inline constexpr QRect txtCount{22, 600, 150, 20};

// Station list and its size toggle (short and tall layout)
inline constexpr QRect ListView1Short{184, 432, 393, 137};
inline constexpr QRect ListView1Tall{184, 432, 393, 209};
inline constexpr QRect btnRunterShort{184, 568, 393, 17};
inline constexpr QRect btnRunterTall{184, 640, 393, 17};

// Hover panel beside the list, over the right wing
inline constexpr QRect fraToolTip{556, 438, 190, 110};

} // namespace SkinLayout
