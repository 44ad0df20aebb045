// Builds from the export table (exports.tbl) everything that the libraries' exports
// are made of, so that the table is the one place that says what is exported:
//
//   export_table_generator TABLE OUTDIR
//
// For each deliverable D (MQZ7MBS, MQZ7SBS, MQZ7NBS, MQZ7MBM, MQZ7SBM and the test
// library MQZ7TST) it writes into OUTDIR:
//   D_entries.S   the _Optlink entry stub of every function: it stores the register
//                 arguments into the slots the caller reserved and goes to the body
//   D.rename      "name __body_name" for objcopy: the C body behind each stub
//   D.exports     the linker's version script: these names and nothing else
//   D_callers.S   the caller stub __wrap_name of every function, through which a test
//                 program compiled by gcc (C convention) calls the _Optlink export
//   D.wrap        the linker options that send a program's calls to the caller stubs
// and export_counts.txt, the counts per deliverable.
//
// A table line: NAME DELIVERABLES SHAPE. DELIVERABLES: comma-separated MBS, SBS, NBS,
// MBM, SBM, TST. SHAPE: "data"; "own" (an entry written to its own instruction-level
// contract, no stub; "own (arguments)" gives it a caller stub that loads the arguments
// as an _Optlink call does: doubles into the x87 stack, dwords into EAX, EDX, ECX; a
// variadic tail stays in its slots, also behind three dwords); or the arguments "(i,d,l,...)" (i int or pointer, d double,
// l long double, "..." a variadic tail), followed by " agg" for an aggregate result
// and by " frame" for a function that runs in the library frame: its entry links a
// registration record of the library's handler _critlib_except directly below the
// saved frame pointer and the return address, so that the return address lies 12
// bytes above the record, and unlinks it when the body returns. MQZ7NBS has no
// library frame: its entries of such functions call the body directly.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class Kind { Int, Double, LongDouble };
enum class Shape { Function, Data, Own };

struct Export {
  std::string name;
  std::vector<std::string> deliverables;
  Shape shape = Shape::Function;
  std::vector<Kind> arguments;
  bool variadic = false;
  bool aggregate = false;
  bool frame = false;
  bool ownCaller = false;  // an own entry with a caller stub
  int line = 0;
};

const std::vector<std::string> kDeliverables = {"MBS", "SBS", "NBS", "MBM", "SBM", "TST"};
// The deliverables without the library frame (and its handler _critlib_except).
const std::vector<std::string> kFrameless = {"NBS"};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  std::cerr << where << ": " << what << "\n";
  std::exit(1);
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

void parseShape(const std::string& where, const std::string& text, Export* e) {
  if (text == "data") {
    e->shape = Shape::Data;
    return;
  }
  if (text == "own") {
    e->shape = Shape::Own;
    return;
  }
  if (text.compare(0, 4, "own ") == 0) {
    parseShape(where, text.substr(4), e);
    if (e->shape != Shape::Function || e->frame || e->aggregate)
      fail(where, "an own entry's caller stub takes plain arguments");
    e->shape = Shape::Own;
    e->ownCaller = true;
    return;
  }
  std::string arguments = text;
  if (arguments.size() > 6 && arguments.substr(arguments.size() - 6) == " frame") {
    e->frame = true;
    arguments.resize(arguments.size() - 6);
  }
  if (arguments.size() > 4 && arguments.substr(arguments.size() - 4) == " agg") {
    e->aggregate = true;
    arguments.resize(arguments.size() - 4);
  }
  if (arguments.size() < 2 || arguments.front() != '(' || arguments.back() != ')')
    fail(where, "the shape is data, own or (arguments)");
  arguments = arguments.substr(1, arguments.size() - 2);
  if (arguments.empty()) return;
  std::vector<std::string> kinds = split(arguments, ',');
  for (size_t i = 0; i < kinds.size(); ++i) {
    const std::string& k = kinds[i];
    if (k == "...") {
      if (i + 1 != kinds.size()) fail(where, "\"...\" ends the arguments");
      e->variadic = true;
    } else if (k == "i") {
      e->arguments.push_back(Kind::Int);
    } else if (k == "d") {
      e->arguments.push_back(Kind::Double);
    } else if (k == "l") {
      e->arguments.push_back(Kind::LongDouble);
    } else {
      fail(where, "an argument is i, d, l or ...");
    }
  }
}

std::vector<Export> readTable(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail(path, "cannot open the export table");
  std::vector<Export> table;
  std::map<std::string, int> seen;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    Export e;
    std::string deliverables;
    if (!(words >> e.name)) continue;
    std::string where = path + ":" + std::to_string(number);
    if (!(words >> deliverables)) fail(where, "a name without deliverables");
    std::string shape;
    std::getline(words >> std::ws, shape);
    while (!shape.empty() && shape.back() == ' ') shape.pop_back();
    parseShape(where, shape, &e);
    for (const std::string& d : split(deliverables, ',')) {
      if (std::find(kDeliverables.begin(), kDeliverables.end(), d) == kDeliverables.end())
        fail(where, "unknown deliverable " + d);
      e.deliverables.push_back(d);
    }
    if (!seen.emplace(e.name, number).second)
      fail(where, e.name + " is in the table twice (first at line " + std::to_string(seen[e.name]) + ")");
    e.line = number;
    table.push_back(e);
  }
  return table;
}

// Where each argument lies in the argument area of either convention, and which
// register carries it. _Optlink reserves 16 bytes for a long double, the C
// convention of the bodies 12; an aggregate result's pointer comes first in both.
struct Layout {
  struct Slot {
    Kind kind;
    int optlink;  // offset in the _Optlink area
    int c;        // offset in the C area
    int reg;      // general register 0..2 (EAX, EDX, ECX), x87 register 0..3, or -1
  };
  std::vector<Slot> slots;
  int optlinkSize = 0;
  int cSize = 0;
  int generalRegisters = 0;
  int floatRegisters = 0;
  bool same = true;  // the C body reads the _Optlink area as it stands
};

int optlinkBytes(Kind k) { return k == Kind::Int ? 4 : k == Kind::Double ? 8 : 16; }
int cBytes(Kind k) { return k == Kind::Int ? 4 : k == Kind::Double ? 8 : 12; }

Layout layoutOf(const Export& e) {
  Layout layout;
  int optlink = e.aggregate ? 4 : 0, c = optlink;
  for (Kind k : e.arguments) {
    Layout::Slot slot{k, optlink, c, -1};
    if (k == Kind::Int && layout.generalRegisters < 3) slot.reg = layout.generalRegisters++;
    if (k != Kind::Int && layout.floatRegisters < 4) slot.reg = layout.floatRegisters++;
    if (optlink != c) layout.same = false;
    optlink += optlinkBytes(k);
    c += cBytes(k);
    layout.slots.push_back(slot);
  }
  layout.optlinkSize = optlink;
  layout.cSize = c;
  if (e.aggregate || e.frame) layout.same = false;
  return layout;
}

const char* const kGeneral[3] = {"%eax", "%edx", "%ecx"};

std::string storeFloat(Kind k) { return k == Kind::Double ? "fstpl" : "fstpt"; }
std::string loadFloat(Kind k) { return k == Kind::Double ? "fldl" : "fldt"; }

void functionHeader(std::ostream& out, const std::string& name, bool global) {
  if (global) out << "\t.globl " << name << "\n";
  out << "\t.type " << name << ", @function\n" << name << ":\n";
}

// Stores the register arguments into their _Optlink slots at base + offset.
// The floating ones are stored with the invalid, overflow and underflow
// exceptions masked: under the library's control word the exact store of a
// denormal argument would fault in the entry. EDX is free once the general
// registers are stored.
void storeRegisters(std::ostream& out, const Layout& layout, int base, const std::string& reg) {
  for (const Layout::Slot& s : layout.slots)
    if (s.kind == Kind::Int && s.reg >= 0) out << "\tmovl " << kGeneral[s.reg] << ", " << base + s.optlink << "(" << reg << ")\n";
  if (layout.floatRegisters == 0) return;
  int shift = reg == "%esp" ? 4 : 0;
  out << "\tsubl $4, %esp\n\tfnstcw (%esp)\n\tmovzwl (%esp), %edx\n\torl $0x19, %edx\n\tmovw %dx, 2(%esp)\n"
         "\tfldcw 2(%esp)\n";
  for (const Layout::Slot& s : layout.slots)
    if (s.kind != Kind::Int && s.reg >= 0)
      out << "\t" << storeFloat(s.kind) << " " << base + shift + s.optlink << "(" << reg << ")\n";
  out << "\tfldcw (%esp)\n\taddl $4, %esp\n";
}

// Copies the area from one layout to the other, dword by dword through EAX.
void copyArea(std::ostream& out, const Export& e, const Layout& layout, bool toC, int fromBase) {
  if (e.aggregate) out << "\tmovl " << fromBase << "(%ebp), %eax\n\tmovl %eax, 0(%esp)\n";
  for (const Layout::Slot& s : layout.slots) {
    int from = toC ? s.optlink : s.c, to = toC ? s.c : s.optlink;
    for (int b = 0; b < cBytes(s.kind); b += 4)
      out << "\tmovl " << fromBase + from + b << "(%ebp), %eax\n\tmovl %eax, " << to + b << "(%esp)\n";
  }
}

int roundUp16(int n) { return (n + 15) & ~15; }

void loadGot(std::ostream& out, const std::string& reg, int label) {
  out << "\tcall " << label << "f\n" << label << ":\tpopl " << reg << "\n\taddl $_GLOBAL_OFFSET_TABLE_+[.-" << label
      << "b], " << reg << "\n";
}

void writeEntry(std::ostream& out, const Export& e) {
  Layout layout = layoutOf(e);
  std::string body = "__body_" + e.name;
  functionHeader(out, e.name, true);
  if (layout.same) {
    storeRegisters(out, layout, 4, "%esp");
    out << "\tjmp " << body << "\n";
  } else {
    if (e.variadic) fail(e.name, "a variadic entry whose arguments the body cannot read in place");
    out << "\tpushl %ebp\n\tmovl %esp, %ebp\n";
    storeRegisters(out, layout, 8, "%ebp");
    if (e.frame) {
      loadGot(out, "%ecx", 1);
      out << "\tpushl _critlib_except@GOT(%ecx)\n\tpushl %fs:0\n\tmovl %esp, %fs:0\n";
    }
    out << "\tsubl $" << roundUp16(layout.cSize) << ", %esp\n";
    copyArea(out, e, layout, true, 8);
    out << "\tcall " << body << "\n";
    if (e.frame) out << "\tmovl -8(%ebp), %ecx\n\tmovl %ecx, %fs:0\n";
    out << "\tleave\n\tret\n";
  }
  out << "\t.size " << e.name << ", .-" << e.name << "\n\n";
}

void writeCaller(std::ostream& out, const Export& e) {
  Layout layout = layoutOf(e);
  std::string name = "__wrap_" + e.name, target = "__real_" + e.name;
  // Of default visibility: a library that a program links beside the one it
  // calls binds the same names, and the link takes the library's references
  // for references to the caller stubs, which it then must export.
  functionHeader(out, name, true);
  // The C area as it stands when it already is the _Optlink one and ECX is free
  // for the target's address: load the registers and go on.
  bool inPlace = layout.same && layout.generalRegisters <= 2;
  if (layout.same && e.variadic && layout.generalRegisters == 3 && layout.floatRegisters == 0) {
    // A variadic tail stays where it is, and ECX carries an argument: the
    // target's address goes onto the stack and the return goes to it.
    loadGot(out, "%ecx", 1);
    out << "\tpushl " << target << "@GOT(%ecx)\n";
    for (const Layout::Slot& s : layout.slots)
      if (s.kind == Kind::Int && s.reg >= 0) out << "\tmovl " << 8 + s.c << "(%esp), " << kGeneral[s.reg] << "\n";
    out << "\tret\n";
  } else if (inPlace) {
    loadGot(out, "%ecx", 1);
    out << "\tmovl " << target << "@GOT(%ecx), %ecx\n";
    for (auto s = layout.slots.rbegin(); s != layout.slots.rend(); ++s)
      if (s->kind != Kind::Int && s->reg >= 0) out << "\t" << loadFloat(s->kind) << " " << 4 + s->c << "(%esp)\n";
    for (const Layout::Slot& s : layout.slots)
      if (s.kind == Kind::Int && s.reg >= 0) out << "\tmovl " << 4 + s.c << "(%esp), " << kGeneral[s.reg] << "\n";
    out << "\tjmp *%ecx\n";
  } else {
    if (e.variadic) fail(e.name, "a variadic entry that its caller stub cannot reach in place");
    out << "\tpushl %ebp\n\tmovl %esp, %ebp\n\tpushl %ebx\n";
    out << "\tsubl $" << roundUp16(layout.optlinkSize) + 12 << ", %esp\n";
    copyArea(out, e, layout, false, 8);
    for (auto s = layout.slots.rbegin(); s != layout.slots.rend(); ++s)
      if (s->kind != Kind::Int && s->reg >= 0) out << "\t" << loadFloat(s->kind) << " " << 8 + s->c << "(%ebp)\n";
    for (const Layout::Slot& s : layout.slots)
      if (s.kind == Kind::Int && s.reg >= 0) out << "\tmovl " << 8 + s.c << "(%ebp), " << kGeneral[s.reg] << "\n";
    loadGot(out, "%ebx", 1);
    out << "\tcall *" << target << "@GOT(%ebx)\n";
    if (e.aggregate) out << "\tmovl 8(%ebp), %eax\n";
    out << "\tmovl -4(%ebp), %ebx\n\tleave\n\tret" << (e.aggregate ? " $4" : "") << "\n";
  }
  out << "\t.size " << name << ", .-" << name << "\n\n";
}

bool in(const Export& e, const std::string& deliverable) {
  return std::find(e.deliverables.begin(), e.deliverables.end(), deliverable) != e.deliverables.end();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  if (!out) fail(path, "cannot write");
}

const char* const kAsmHead = "/* Generated by export_table_generator from exports.tbl: edit the table. */\n\t.text\n";
const char* const kAsmTail = "\t.section .note.GNU-stack,\"\",@progbits\n";

void writeDeliverable(const std::vector<Export>& table, const std::string& code, const std::string& dir,
                      std::ostream& counts) {
  std::string library = "MQZ7" + code;
  std::ostringstream entries, callers, rename, exports, wrap;
  entries << kAsmHead;
  callers << kAsmHead;
  exports << "/* Generated from exports.tbl: what " << library << " exports, and nothing else. */\n{\n";
  int functions = 0, data = 0, own = 0;
  std::vector<std::string> names;
  bool frameless = std::find(kFrameless.begin(), kFrameless.end(), code) != kFrameless.end();
  for (Export e : table) {
    if (!in(e, code)) continue;
    if (frameless) e.frame = false;
    names.push_back(e.name);
    if (e.shape == Shape::Data) {
      ++data;
    } else if (e.shape == Shape::Own) {
      ++own;
      if (e.ownCaller) {
        writeCaller(callers, e);
        wrap << "-Wl,--wrap=" << e.name << "\n";
      }
    } else {
      ++functions;
      writeEntry(entries, e);
      writeCaller(callers, e);
      rename << e.name << " __body_" << e.name << "\n";
      wrap << "-Wl,--wrap=" << e.name << "\n";
    }
  }
  if (!names.empty()) {
    exports << "  global:\n";
    for (const std::string& n : names) exports << "    " << n << ";\n";
  }
  exports << "  local: *;\n};\n";
  entries << kAsmTail;
  callers << kAsmTail;
  writeFile(dir + "/" + library + "_entries.S", entries.str());
  writeFile(dir + "/" + library + "_callers.S", callers.str());
  writeFile(dir + "/" + library + ".rename", rename.str());
  writeFile(dir + "/" + library + ".exports", exports.str());
  writeFile(dir + "/" + library + ".wrap", wrap.str());
  counts << library << " functions " << functions << " data " << data << " own " << own << " total "
         << names.size() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: export_table_generator TABLE OUTDIR\n";
    return 2;
  }
  std::vector<Export> table = readTable(argv[1]);
  std::ostringstream counts;
  for (const std::string& code : kDeliverables) writeDeliverable(table, code, argv[2], counts);
  writeFile(std::string(argv[2]) + "/export_counts.txt", counts.str());
  return 0;
}
