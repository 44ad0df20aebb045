// OptionRecord: the 116-byte option image of the DriverBlock, one on/off byte per
// switch followed by the valued options.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "byte_access.h"
#include "linkage_codes.h"

// The 51 switches, three characters each, in the order of their bytes.
inline constexpr char optionLetters[] =
    "/C /Fa/Fc/Fd/Fl/Fm/Fo/Gd/Ge/Gf/Gh/Gm/Gn/Gp/Gr/Gs/Gt/Gw/J /Ka/Kb/Kc/Ke/Kf/Kg/Ki/Ko/Kp/Kr/Kt/Kx"
    "/L /La/Le/Lf/Li/Lj/Ls/Lx/O /P /Pc/Pd/Q /Sd/Sh/Sn/Sr/Ss/Ti/Xi";
inline constexpr size_t optionSwitchCount = 51;
static_assert(sizeof(optionLetters) - 1 == 3 * optionSwitchCount);

// Byte index of each switch.
enum OptionSwitch : uint8_t {
  OPT_C, OPT_Fa, OPT_Fc, OPT_Fd, OPT_Fl, OPT_Fm, OPT_Fo, OPT_Gd, OPT_Ge, OPT_Gf, OPT_Gh,
  OPT_Gm, OPT_Gn, OPT_Gp, OPT_Gr, OPT_Gs, OPT_Gt, OPT_Gw, OPT_J, OPT_Ka, OPT_Kb, OPT_Kc,
  OPT_Ke, OPT_Kf, OPT_Kg, OPT_Ki, OPT_Ko, OPT_Kp, OPT_Kr, OPT_Kt, OPT_Kx, OPT_L, OPT_La,
  OPT_Le, OPT_Lf, OPT_Li, OPT_Lj, OPT_Ls, OPT_Lx, OPT_O, OPT_P, OPT_Pc, OPT_Pd, OPT_Q,
  OPT_Sd, OPT_Sh, OPT_Sn, OPT_Sr, OPT_Ss, OPT_Ti, OPT_Xi,
};
static_assert(OPT_Xi == optionSwitchCount - 1);

// Byte offsets of the valued options.
enum OptionByte : uint8_t {
  OB_PIT_ENABLED = 51,
  OB_OPTION_Q_VALUE = 52,       // value of the option record 'q'
  OB_CHECKING_IN_FORCE = 53,    // any /K check in force
  OB_DEFAULT_LINKAGE = 54,      // /M
  OB_DEBUG_LEVEL2 = 56,
  OB_NO_FLTUSED = 57,
  OB_BANNER = 58,
  OB_RUNTIME_ENV = 59,          // /R: 'e' default, 'n' subsystem library
  OB_DEBUG_INFO = 61,
  OB_LINE_NUMBERS = 62,
  OB_DEBUG_SYMBOLS = 63,
  OB_DEBUG_BLOCK_LINES = 64,
  OB_DEBUG_STATEMENT_KIND5 = 65,
  OB_DEBUG_EXTRA_LINES = 66,
  OB_LEFT_MARGIN = 70,          // u16 /Sg
  OB_RIGHT_MARGIN = 72,         // u16, 0xFFFF none
  OB_SEQUENCE_ON = 74,          // /Sq
  OB_SEQUENCE_FIRST = 76,       // u16
  OB_SEQUENCE_LAST = 78,        // u16
  OB_LANGUAGE_LEVEL = 80,       // 1 ANSI, 2 MIG, 3 ZUL, 4 ZUL_L2, 5 EXTENDED; 0 not given
  OB_WARNING_THRESHOLD = 82,    // u16 /W as a severity
  OB_OPT_LEVEL = 84,            // u16 /O
  OB_PAGE_LENGTH = 86,          // u16 /Lp
  OB_ERROR_LIMIT = 88,          // u16 /N
  OB_EXTERN_LENGTH = 90,        // u16 /H
  OB_PROCESSOR = 92,            // u16 /G
  OB_PACKING = 94,              // u16 /Sp
  OB_STRING_POINTERS = 96,      // five 32-bit string pointers, null in the block
};

// A margin or column at the end of the line, however long the line is.
inline constexpr uint16_t lineEndColumn = 0xFFFF;

// The defaults of the valued options that more than one option form sets.
inline constexpr uint8_t defaultLinkageCode = LINKAGE_OPTLINK;  // /M
inline constexpr uint16_t defaultLeftMargin = 1;                // /Sg
inline constexpr uint16_t defaultRightMargin = lineEndColumn;   // /Sg: none
inline constexpr uint16_t defaultFirstSequenceColumn = 73;      // /Sq
inline constexpr uint16_t defaultLastSequenceColumn = 80;       // /Sq

enum LanguageLevel : uint8_t {
  LANG_NONE = 0, LANG_ANSI = 1, LANG_MIG = 2, LANG_ZUL = 3, LANG_ZUL_L2 = 4, LANG_EXTENDED = 5,
};

inline constexpr size_t optionRecordSize = 116;
inline constexpr uint8_t explicitJAbsent = 0xFF;  // explicitOptions byte 18 when /J was not given

struct OptionRecord {
  std::array<uint8_t, optionRecordSize> bytes{};

  bool on(OptionSwitch s) const { return bytes[s] != 0; }
  void set(OptionSwitch s, uint8_t v = 1) { bytes[s] = v; }
  uint8_t byte(size_t offset) const { return bytes[offset]; }
  void setByte(size_t offset, uint8_t v) { bytes[offset] = v; }
  uint16_t u16(size_t offset) const { return loadU16(&bytes[offset]); }
  void setU16(size_t offset, uint16_t v) { storeU16(&bytes[offset], v); }
};
static_assert(sizeof(OptionRecord) == optionRecordSize);
