// Disassembles the kernel objects of the library: on a processor with AVX-512 a stray newer
// instruction in an older body would still run, so only the machine code can show it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "meshutil/kernels/KernelList.h"

namespace {

enum class Level { baseline, sse4, avx, avx512 };

struct KernelObject {
    std::string path;
    Level level;
};

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<KernelObject> kernelObjects()
{
    std::vector<KernelObject> objects;
    std::ifstream list(MESHFERRY_MESHUTIL_OBJECTS);
    for (std::string line; std::getline(list, line);) {
        // Objects of meshutil/kernels/ sit below the target's directory as "[./]kernels/<file>.o".
        size_t dir = line.find("mf_meshutil.dir/");
        if (dir == std::string::npos)
            continue;
        std::string relative = line.substr(dir + std::strlen("mf_meshutil.dir/"));
        if (relative.rfind("./", 0) == 0)
            relative = relative.substr(2);
        if (relative.rfind("kernels/", 0) != 0)
            continue;
        Level level = endsWith(line, "_sse4.cpp.o")     ? Level::sse4
                      : endsWith(line, "_avx.cpp.o")    ? Level::avx
                      : endsWith(line, "_avx512.cpp.o") ? Level::avx512
                                                        : Level::baseline;
        objects.push_back({line, level});
    }
    return objects;
}

std::string runTool(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

struct Instruction {
    std::vector<int> bytes;
    std::string mnemonic, operands, line;
};

// objdump -d with every instruction on one line: "addr:\tbytes\tmnemonic operands".
std::vector<Instruction> disassemble(const std::string& object)
{
    std::vector<Instruction> instructions;
    std::istringstream text(runTool("objdump -d -w --insn-width=16 '" + object + "'"));
    for (std::string line; std::getline(text, line);) {
        size_t tab1 = line.find('\t');
        size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos)
            continue;
        Instruction ins;
        ins.line = line;
        std::istringstream hex(line.substr(tab1 + 1, tab2 - tab1 - 1));
        for (std::string b; hex >> b;)
            ins.bytes.push_back(std::stoi(b, nullptr, 16));
        std::istringstream rest(line.substr(tab2 + 1));
        rest >> ins.mnemonic;
        std::getline(rest, ins.operands);
        instructions.push_back(ins);
    }
    return instructions;
}

enum class Encoding { legacy, vex, evex };

Encoding encodingOf(const Instruction& ins)
{
    for (int b : ins.bytes) {
        bool prefix = b == 0x66 || b == 0x67 || b == 0xF2 || b == 0xF3 || b == 0xF0 || b == 0x2E ||
                      b == 0x36 || b == 0x3E || b == 0x26 || b == 0x64 || b == 0x65 ||
                      (b >= 0x40 && b <= 0x4F);
        if (prefix)
            continue;
        // In 64-bit mode these opcodes always start a VEX or EVEX prefix.
        return b == 0x62 ? Encoding::evex : (b == 0xC4 || b == 0xC5) ? Encoding::vex : Encoding::legacy;
    }
    return Encoding::legacy;
}

bool startsWith(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

// What an instruction needs beyond first-generation AVX, or "" when nothing.
std::string newerThanAvx(const Instruction& ins)
{
    const std::string& m = ins.mnemonic;
    if (encodingOf(ins) == Encoding::evex)
        return "EVEX";
    for (const char* fma : {"vfmadd", "vfmsub", "vfnmadd", "vfnmsub"})
        if (startsWith(m, fma))
            return "FMA";
    if (m == "vcvtph2ps" || m == "vcvtps2ph")
        return "F16C";
    for (const char* avx2 :
         {"vpbroadcast", "vbroadcasti128", "vinserti128", "vextracti128", "vperm2i128", "vpermd", "vpermq",
          "vpermps", "vpermpd", "vpblendd", "vpmaskmov", "vpsllv", "vpsrlv", "vpsrav", "vgather", "vpgather"})
        if (startsWith(m, avx2))
            return "AVX2";
    if ((m == "vbroadcastss" || m == "vbroadcastsd") &&
        startsWith(ins.operands.substr(ins.operands.find_first_not_of(' ')), "%xmm"))
        return "AVX2";
    bool wide = ins.operands.find("%ymm") != std::string::npos;
    bool avx_wide_integer_ok = m == "vperm2f128" || startsWith(m, "vpermil") || m == "vptest";
    if (wide && (startsWith(m, "vp") || m == "vmovntdqa" || m == "vmpsadbw") && !avx_wide_integer_ok)
        return "AVX2";
    return "";
}

TEST(KernelObjects, AllTargetsAreBuilt)
{
    int counts[4] = {};
    for (const auto& o : kernelObjects())
        ++counts[int(o.level)];
    EXPECT_GE(counts[int(Level::baseline)], 2) << "entries and dispatch";
    EXPECT_GE(counts[int(Level::sse4)], 1);
    EXPECT_GE(counts[int(Level::avx)], 1);
    EXPECT_GE(counts[int(Level::avx512)], 1);
}

// Every kernel of the list, of every family, is machine code in the objects of every target, so
// the instruction checks below see all of it.
TEST(KernelObjects, EveryTargetDefinesEveryKernelOfTheList)
{
#define MU_KERNEL_NAME(result, name, params, args) #name,
    const char* const names[] = {MU_ALL_KERNELS(MU_KERNEL_NAME)};
#undef MU_KERNEL_NAME
    std::string defined[4];
    for (const auto& o : kernelObjects())
        defined[int(o.level)] += runTool("nm -C --defined-only '" + o.path + "'");
    for (Level level : {Level::sse4, Level::avx, Level::avx512}) {
        std::string prefix = level == Level::sse4  ? " T mu::sse4::"
                             : level == Level::avx ? " T mu::avx::"
                                                   : " T mu::avx512::";
        for (const char* name : names)
            EXPECT_NE(defined[int(level)].find(prefix + name + "("), std::string::npos) << prefix << name;
    }
}

TEST(KernelObjects, OlderPathsHoldNoNewerInstruction)
{
    for (const auto& o : kernelObjects()) {
        if (o.level == Level::avx512)
            continue;
        std::vector<Instruction> code = disassemble(o.path);
        EXPECT_FALSE(code.empty()) << o.path;
        for (const auto& ins : code) {
            std::string newer = newerThanAvx(ins);
            EXPECT_EQ(newer, "") << o.path << ": " << ins.line;
            // The SSE4 bodies, the entries and the dispatch must not even use VEX encodings.
            if (o.level != Level::avx) {
                EXPECT_EQ(encodingOf(ins), Encoding::legacy) << o.path << ": " << ins.line;
            }
        }
    }
}

TEST(KernelObjects, TheCheckRecognisesNewerInstructions)
{
    // Instructions taken from the AVX-512 object prove that the disassembly is read at all.
    size_t evex = 0, fma = 0;
    for (const auto& o : kernelObjects()) {
        if (o.level != Level::avx512)
            continue;
        for (const auto& ins : disassemble(o.path)) {
            std::string newer = newerThanAvx(ins);
            evex += newer == "EVEX";
            fma += newer == "FMA";
        }
    }
    EXPECT_GT(evex, 100u);
    EXPECT_GT(fma, 0u);
    Instruction vpaddd{{0xC5, 0xFD, 0xFE, 0xC1}, "vpaddd", " %ymm1,%ymm0,%ymm0", ""};
    Instruction vaddps{{0xC5, 0xFC, 0x58, 0xC1}, "vaddps", " %ymm1,%ymm0,%ymm0", ""};
    Instruction broadcast_reg{{0xC4, 0xE2, 0x7D, 0x18, 0xC0}, "vbroadcastss", " %xmm0,%ymm0", ""};
    Instruction broadcast_mem{{0xC4, 0xE2, 0x7D, 0x18, 0x07}, "vbroadcastss", " (%rdi),%ymm0", ""};
    Instruction convert{{0xC4, 0xE3, 0x7D, 0x1D, 0xC0, 0x00}, "vcvtps2ph", " $0x0,%ymm0,%xmm0", ""};
    EXPECT_EQ(newerThanAvx(vpaddd), "AVX2");
    EXPECT_EQ(newerThanAvx(vaddps), "");
    EXPECT_EQ(newerThanAvx(broadcast_reg), "AVX2");
    EXPECT_EQ(newerThanAvx(broadcast_mem), "");
    EXPECT_EQ(newerThanAvx(convert), "F16C");
}

// A weak or unique symbol (an inline function or template instance) in a body's object could be
// chosen by the linker for callers on any processor; each body defines only its own namespace.
TEST(KernelObjects, BodiesExportOnlyTheirOwnNamespace)
{
    for (const auto& o : kernelObjects()) {
        if (o.level == Level::baseline)
            continue;
        const char* prefix = o.level == Level::sse4  ? "mu::sse4::"
                             : o.level == Level::avx ? "mu::avx::"
                                                     : "mu::avx512::";
        std::istringstream symbols(runTool("nm -C --defined-only '" + o.path + "'"));
        for (std::string line; std::getline(symbols, line);) {
            // "address type name"
            std::istringstream fields(line);
            std::string address, type, name;
            fields >> address >> type;
            std::getline(fields, name);
            name = name.substr(name.find_first_not_of(' '));
            bool global = type.size() == 1 && std::isupper(static_cast<unsigned char>(type[0]));
            // Sanitizer bookkeeping and the unwinder's personality reference are data, not code.
            bool not_code = startsWith(name, "__asan") || startsWith(name, "__odr_asan") ||
                            startsWith(name, "__ubsan") || startsWith(name, "DW.ref.");
            if (not_code)
                continue;
            EXPECT_FALSE(type == "W" || type == "V" || type == "u") << o.path << ": " << line;
            if (global) {
                EXPECT_TRUE(startsWith(name, prefix)) << o.path << ": " << line;
            }
        }
    }
}

} // namespace
