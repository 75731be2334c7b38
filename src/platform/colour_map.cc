#include "platform/colour_map.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace tres::platform {

namespace {

constexpr uint8_t kThirds[4] = {0x00, 0x55, 0xAA, 0xFF};

// ANSI colour order (red 1, green 2, blue 4) with the VGA text colours (colour 3 is the VGA's
// brown, as the Linux console shows it).
constexpr Rgb kAnsi[16] = {
    {0x00, 0x00, 0x00}, {0xAA, 0x00, 0x00}, {0x00, 0xAA, 0x00}, {0xAA, 0x55, 0x00},
    {0x00, 0x00, 0xAA}, {0xAA, 0x00, 0xAA}, {0x00, 0xAA, 0xAA}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0xFF, 0x55, 0x55}, {0x55, 0xFF, 0x55}, {0xFF, 0xFF, 0x55},
    {0x55, 0x55, 0xFF}, {0xFF, 0x55, 0xFF}, {0x55, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};

constexpr uint8_t kCube[6] = {0, 95, 135, 175, 215, 255};

double Linear(uint8_t v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(Rgb c) {
  return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b);
}

int Dist(Rgb a, Rgb b) {
  int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// CIE L*a*b* (D65) of an sRGB colour: distances in it follow what a person sees, where RGB
// distances do not (a dark navy is as near to black as to blue in RGB, but looks blue).
struct Lab {
  double l = 0, a = 0, b = 0;
};

Lab ToLab(Rgb c) {
  auto linear = [](uint8_t v) {
    const double x = v / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  const double r = linear(c.r), g = linear(c.g), b = linear(c.b);
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
  return Lab{116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double Seen(Rgb a, Rgb b) {
  const Lab p = ToLab(a), q = ToLab(b);
  return (p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b);
}

// Nearest of the first `count` ANSI colours as a person sees it, leaving out `skip` (-1:
// none); ties go to the higher index.
int NearestSeen(Rgb c, int count, int skip) {
  int best = 0;
  double bestDist = 1e300;
  for (int i = 0; i < count && i < 16; ++i) {
    if (i == skip) continue;
    const double d = Seen(c, kAnsi[i]);
    if (d <= bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

int NearestCubeLevel(uint8_t v) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(v - kCube[i]) < std::abs(v - kCube[best])) best = i;
  }
  return best;
}

// 0x00-0x1F, then 0x7F, then 0x80-0xFF.
constexpr char kLowLookAlike[33] = " oovo+^*oooMFdd*><|!PS_|^v><L-^v";
constexpr char kHighLookAlike[129] =
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--//!<>"   // A0
    "###|+++++|++++++"   // B0
    "++++-+++++++++=+"   // C0
    "+++++++++++#####"   // D0
    "aBGpSsutFTOd8fen"   // E0
    "=+><()/~o..vn2# ";  // F0

}  // namespace

Rgb EgaRgb(uint8_t v) {
  auto level = [v](int primary, int secondary) {
    return kThirds[((v >> primary) & 1) * 2 + ((v >> secondary) & 1)];
  };
  return Rgb{level(2, 5), level(1, 4), level(0, 3)};
}

CellColours AttrColours(uint8_t attr, const std::array<uint8_t, 16>& palette) {
  return CellColours{EgaRgb(palette[attr & 0x0F]), EgaRgb(palette[attr >> 4])};
}

int Nearest256(Rgb c) {
  int ri = NearestCubeLevel(c.r), gi = NearestCubeLevel(c.g), bi = NearestCubeLevel(c.b);
  int cube = 16 + 36 * ri + 6 * gi + bi;
  int cubeDist = Dist(c, Rgb{kCube[ri], kCube[gi], kCube[bi]});
  int avg = (c.r + c.g + c.b) / 3;
  int gi2 = avg < 8 ? 0 : (avg - 8) / 10;
  if (gi2 > 23) gi2 = 23;
  int bestGrey = 232 + gi2, bestGreyDist = 1 << 30;
  for (int k = gi2 - 1; k <= gi2 + 1; ++k) {
    if (k < 0 || k > 23) continue;
    uint8_t g = static_cast<uint8_t>(8 + 10 * k);
    int d = Dist(c, Rgb{g, g, g});
    if (d < bestGreyDist) {
      bestGreyDist = d;
      bestGrey = 232 + k;
    }
  }
  return bestGreyDist < cubeDist ? bestGrey : cube;
}

int NearestAnsi(Rgb c, int count) {
  return NearestSeen(c, count, -1);
}

int TerminalColour(Rgb c, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kDirect: {
      // Direct-colour terminals take the numbers 0-7 as the ANSI colours, which themes
      // often change; black is therefore sent as the nearest value above them.
      int v = (c.r << 16) | (c.g << 8) | c.b;
      return v < 8 ? 0x010101 : v;
    }
    case ColourDepth::k256:
      return Nearest256(c);
    case ColourDepth::kAnsi16:
      return NearestAnsi(c, 16);
    case ColourDepth::kAnsi8:
      return NearestAnsi(c, 8);
    case ColourDepth::kNone:
      break;
  }
  return 0;
}

AnsiColours AnsiPalette(const std::array<uint8_t, 16>& palette) {
  AnsiColours out;
  std::array<int, 16> nearest{};
  for (int i = 0; i < 16; ++i) nearest[i] = NearestAnsi(EgaRgb(palette[i]), 16);
  out.colour = nearest;
  std::array<bool, 16> moved{};  // moved up to a bright twin
  for (int c = 0; c < 16; ++c) {
    // The different values that share ANSI colour c, darkest first. A dark ANSI colour stays
    // with the darkest of them and the others take its bright twin; a bright one stays with
    // the lightest and the others take its dark twin.
    std::set<uint8_t> values;
    for (int i = 0; i < 16; ++i) {
      if (nearest[i] == c) values.insert(palette[i]);
    }
    if (values.size() < 2) continue;
    auto lighter = [](uint8_t a, uint8_t b) { return ToLab(EgaRgb(a)).l < ToLab(EgaRgb(b)).l; };
    const uint8_t keeps = c < 8 ? *std::min_element(values.begin(), values.end(), lighter)
                                : *std::max_element(values.begin(), values.end(), lighter);
    for (int i = 0; i < 16; ++i) {
      if (nearest[i] == c && palette[i] != keeps) {
        out.colour[i] = c ^ 8;
        moved[i] = c < 8;
      }
    }
  }
  for (int i = 0; i < 16; ++i) {
    // Eight colours have no bright backgrounds: a register moved to a bright twin would fall
    // back onto the colour it was moved away from, so it takes the nearest other one.
    out.background8[i] =
        moved[i] ? NearestSeen(EgaRgb(palette[i]), 8, out.colour[i] & 7) : out.colour[i] & 7;
  }
  return out;
}

AnsiCell AnsiAttr(uint8_t attr, const AnsiColours& ansi, ColourDepth depth) {
  AnsiCell cell{ansi.colour[attr & 0x0F], ansi.colour[attr >> 4], false};
  if (depth == ColourDepth::kAnsi8) {
    cell.bg = ansi.background8[attr >> 4];
    if (cell.fg == 8 && cell.bg == 0) {
      // Dark grey on black (the window shadow): bold black is black on most terminals, so
      // the grey that stays visible.
      cell.fg = 7;
    } else if (cell.fg >= 8) {
      cell.fg -= 8;
      cell.bold = true;
    }
  }
  return cell;
}

MonoLook MonoAttr(uint8_t attr) {
  MonoLook m;
  int fg = attr & 0x07, bg = (attr >> 4) & 0x07;
  m.bold = (attr & 0x08) != 0;
  if (fg == 0 && bg == 0) {
    m.invisible = true;
    m.bold = false;
  } else if (fg < bg) {
    m.reverse = true;
  } else if (fg == 1 && bg == 0) {
    m.underline = true;
  }
  return m;
}

char Cp437AcsChar(uint8_t ch) {
  switch (ch) {
    case 0xB3:
    case 0xBA:
      return 'x';
    case 0xC4:
    case 0xCD:
      return 'q';
    case 0xDA:
    case 0xD5:
    case 0xD6:
    case 0xC9:
      return 'l';
    case 0xBF:
    case 0xB8:
    case 0xB7:
    case 0xBB:
      return 'k';
    case 0xC0:
    case 0xD4:
    case 0xD3:
    case 0xC8:
      return 'm';
    case 0xD9:
    case 0xBE:
    case 0xBD:
    case 0xBC:
      return 'j';
    case 0xC3:
    case 0xC6:
    case 0xC7:
    case 0xCC:
      return 't';
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xB9:
      return 'u';
    case 0xC2:
    case 0xD1:
    case 0xD2:
    case 0xCB:
      return 'w';
    case 0xC1:
    case 0xCF:
    case 0xD0:
    case 0xCA:
      return 'v';
    case 0xC5:
    case 0xD7:
    case 0xD8:
    case 0xCE:
      return 'n';
    case 0xB0:
      return 'h';
    case 0xB1:
    case 0xB2:
      return 'a';
    case 0xDB:
      return '0';
    case 0x04:
      return '`';
    case 0xF8:
      return 'f';
    case 0xF1:
      return 'g';
    case 0x07:
    case 0xF9:
      return '~';
    case 0x18:
    case 0x1E:
      return '-';
    case 0x19:
    case 0x1F:
      return '.';
    case 0x1A:
    case 0x10:
      return '+';
    case 0x1B:
    case 0x11:
      return ',';
    case 0xF3:
      return 'y';
    case 0xF2:
      return 'z';
    case 0xE3:
      return '{';
    case 0x9C:
      return '}';
    default:
      return 0;
  }
}

char Cp437LookAlike(uint8_t ch) {
  if (ch < 0x20) return kLowLookAlike[ch];
  if (ch == 0x7F) return '^';
  if (ch < 0x80) return static_cast<char>(ch);
  return kHighLookAlike[ch - 0x80];
}

Rgb AnsiRgb(int index) {
  return kAnsi[index & 15];
}

Rgb Xterm256Rgb(int index) {
  if (index < 16) return AnsiRgb(index);
  if (index >= 232) {
    const uint8_t v = static_cast<uint8_t>(8 + 10 * (index - 232));
    return Rgb{v, v, v};
  }
  const int i = index - 16;
  return Rgb{kCube[i / 36], kCube[(i / 6) % 6], kCube[i % 6]};
}

double ContrastRatio(Rgb a, Rgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace tres::platform
