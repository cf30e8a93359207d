/*
 * Turns the DWARF data of one stack frame into text lines for its variables, and steps from a
 * frame's registers to its caller's. Both jobs find the module by a lookup address and compute the
 * canonical frame address (CFA) from call-frame information, with evaluate running the small DWARF
 * expressions. writeLocalVariables then walks the scopes, describes each variable's type, works
 * out its address and formats the bytes there. Memory is read through readOwnMemory, which prefers
 * the stack copy registered on the thread and otherwise asks the kernel, so that a bad address
 * gives a failure and not a fault.
 */
#include "Core/Reports/StackFrameDebugInfo.h"

#include "Core/Ucs2.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace Tovra::Core {

namespace {

// DWARF register numbers of x86-64.
constexpr int kFrameRegister = 6;        // rbp
constexpr int kStackRegister = 7;        // rsp
// Not a general register but the column in which call-frame information describes the return
// address.
constexpr int kReturnAddressRegister = 16;

// The names of the basic types, by their number.
const char* const kBaseTypeNames[] = {
    "unknown", "void", "char", "wchar_t", "<4>", "<5>", "int", "unsigned int", "float", "BCD", "bool",
    "<11>", "<12>", "long", "unsigned long", "<15>", "<16>", "<17>", "<18>", "<19>", "<20>", "<21>",
    "<22>", "<23>", "<24>", "Currency", "Date", "VARIANT_T", "Complex", "Bit", "BSTR", "HRESULT",
};
// These numbers are indexes into kBaseTypeNames and must stay in step with it: entry 2 is "char",
// entry 28 is "Complex".
constexpr int kChar = 2;
constexpr int kWideChar = 3;
constexpr int kInt = 6;
constexpr int kUnsignedInt = 7;
constexpr int kFloat = 8;
constexpr int kBool = 10;
constexpr int kComplex = 28;
// Bounds text read through a pointer, where no array size limits it: bytes for narrow text, 16-bit
// units for UTF-16.
constexpr std::size_t kMaxText = 4096;

// Filled by describeSymbolType and read by typeText and formatLocalValue. For char* name it holds
// type "char", one pointer level, length 1 (the char) and size 8 (the pointer). An arrayCount of 0
// means no array.
struct LocalDescription {
    std::string typeName;
    std::string variableName;
    int pointerLevels = 0;
    std::uint64_t arrayCount = 0;
    int baseType = 0;
    std::uint64_t length = 0;   // of the final type
    std::uint64_t size = 0;     // of the variable
};

// Holds the registers by reference, so they must outlive it. The CFA is empty while the CFA itself
// is being computed.
struct FrameState {
    const FrameRegisters& registers;
    std::optional<std::uint64_t> cfa;
};

// Only three registers are followed from frame to frame. An expression that needs another one has
// no result, so its variable or rule is given up and not computed from a wrong value.
std::optional<std::uint64_t> registerValue(const FrameRegisters& r, int number)
{
    switch (number) {
    case kFrameRegister: return r.frame;
    case kStackRegister: return r.stack;
    case kReturnAddressRegister: return r.instruction;
    default: return std::nullopt;
    }
}

// The simple expressions of call-frame information and frame bases: a value
// (stack_value, or isValue for a CFA), or else the address it names.
std::optional<std::uint64_t> evaluate(const Dwarf_Op* ops, std::size_t count, const FrameState& state, bool& isValue)
{
    // A small stack machine. With the stack register at 0x1000, the single operation breg7 with
    // offset 16 pushes 0x1010, which is the result. Negative offsets work through unsigned
    // wrap-around: adding -8 gives 0xFF8.
    std::vector<std::uint64_t> stack;
    isValue = false;
    for (std::size_t i = 0; i < count; ++i) {
        const Dwarf_Op& op = ops[i];
        if ((op.atom >= DW_OP_breg0 && op.atom <= DW_OP_breg31) || op.atom == DW_OP_bregx) {
            // bregx carries the register in number and the offset in number2; the breg0 to breg31
            // forms have the register in the opcode and the offset in number.
            const bool extended = op.atom == DW_OP_bregx;
            const auto value = registerValue(
                state.registers, extended ? static_cast<int>(op.number) : static_cast<int>(op.atom - DW_OP_breg0));
            if (!value)
                return std::nullopt;
            stack.push_back(*value + (extended ? op.number2 : op.number));
        } else if (op.atom == DW_OP_call_frame_cfa) {
            // A CFA rule that refers to the CFA ends here, since frameCfa passes none.
            if (!state.cfa)
                return std::nullopt;
            stack.push_back(*state.cfa);
        } else if (op.atom == DW_OP_consts || op.atom == DW_OP_constu) {
            stack.push_back(op.number);
        } else if (op.atom >= DW_OP_lit0 && op.atom <= DW_OP_lit31) {
            stack.push_back(static_cast<std::uint64_t>(op.atom - DW_OP_lit0));
        } else if (op.atom == DW_OP_plus_uconst && !stack.empty()) {
            stack.back() += op.number;
        } else if (op.atom == DW_OP_plus && stack.size() >= 2) {
            const std::uint64_t top = stack.back();
            stack.pop_back();
            stack.back() += top;
        } else if (op.atom == DW_OP_stack_value) {
            isValue = true;
        } else {
            // Any other operation, a memory dereference for instance, or a plus without enough
            // operands, makes the whole expression unknown.
            return std::nullopt;
        }
    }
    if (stack.empty())
        return std::nullopt;
    return stack.back();
}

// libdw allocates the frame with malloc and leaves it to the caller to free; this does so on every
// way out of the functions that use it.
struct CallFrame {
    Dwarf_Frame* frame = nullptr;
    ~CallFrame() { std::free(frame); }
};

bool findCallFrame(Dwfl* dwfl, std::uint64_t pc, CallFrame& out)
{
    Dwfl_Module* module = dwfl != nullptr ? dwfl_addrmodule(dwfl, pc) : nullptr;
    if (module == nullptr)
        return false;
    // The bias is the distance between addresses in the process and those in the module's file. An
    // address 0x555555555139 with bias 0x555555554000 is looked up as 0x1139.
    Dwarf_Addr bias = 0;
    Dwarf_CFI* cfi = dwfl_module_eh_cfi(module, &bias);
    // The .eh_frame data is tried first because it is normally present without debug information;
    // .debug_frame is the fallback. Each call sets the bias for its own table, so it must be used
    // with that table only.
    if (cfi == nullptr || dwarf_cfi_addrframe(cfi, pc - bias, &out.frame) != 0) {
        cfi = dwfl_module_dwarf_cfi(module, &bias);
        if (cfi == nullptr || dwarf_cfi_addrframe(cfi, pc - bias, &out.frame) != 0)
            return false;
    }
    return true;
}

std::optional<std::uint64_t> frameCfa(Dwarf_Frame* frame, const FrameRegisters& registers)
{
    Dwarf_Op* ops = nullptr;
    std::size_t count = 0;
    if (dwarf_frame_cfa(frame, &ops, &count) != 0 || count == 0)
        return std::nullopt;
    const FrameState state{registers, std::nullopt};
    bool isValue = false;
    return evaluate(ops, count, state, isValue);
}

// The caller's value of a register by the frame's rule.
std::optional<std::uint64_t> callerRegister(Dwarf_Frame* frame, int number, const FrameState& state)
{
    // libdw may build a simple rule in this buffer and point ops at it, so it has to live until
    // evaluate is done.
    Dwarf_Op memory[3];
    Dwarf_Op* ops = nullptr;
    std::size_t count = 0;
    if (dwarf_frame_register(frame, number, memory, &ops, &count) != 0)
        return std::nullopt;
    // No operations means one of two things: with a null ops the register still holds the caller's
    // value; otherwise that value is lost.
    if (count == 0)
        return ops == nullptr ? registerValue(state.registers, number) : std::nullopt;
    bool isValue = false;
    const auto result = evaluate(ops, count, state, isValue);
    // A result that is not a value is the address where the register was saved. With the CFA at
    // 0x1010 and a return address saved at CFA - 8, the 8 bytes at 0x1008 are read.
    if (!result || isValue)
        return result;
    std::uint64_t value = 0;
    if (!readOwnMemory(*result, &value, sizeof value))
        return std::nullopt;
    return value;
}

std::string decimal(std::int64_t value)
{
    return std::to_string(value);
}

std::string hexText(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

const char* baseTypeName(int number)
{
    return number >= 0 && number < static_cast<int>(std::size(kBaseTypeNames)) ? kBaseTypeNames[number] : "unknown";
}

int baseTypeOf(Dwarf_Die* type)
{
    Dwarf_Attribute attribute;
    Dwarf_Word encoding = 0;
    if (dwarf_attr(type, DW_AT_encoding, &attribute) == nullptr || dwarf_formudata(&attribute, &encoding) != 0)
        return 0;
    const char* name = dwarf_diename(type);
    // Several widths share one number, and the length kept beside it tells them apart: unsigned
    // char and char16_t are both "unsigned int" here, with lengths 1 and 2, and formatLocalValue
    // shows them as text by that length. A 64-bit long counts as "int".
    switch (encoding) {
    case DW_ATE_boolean: return kBool;
    case DW_ATE_float: return kFloat;
    case DW_ATE_complex_float: return kComplex;
    case DW_ATE_signed_char: return kChar;
    case DW_ATE_signed: return name != nullptr && std::strcmp(name, "wchar_t") == 0 ? kWideChar : kInt;
    case DW_ATE_unsigned:
    case DW_ATE_unsigned_char:
    case DW_ATE_UTF: return kUnsignedInt;
    default: return 0;
    }
}

bool arrayCountOf(Dwarf_Die* array, std::uint64_t& count)
{
    Dwarf_Die child;
    if (dwarf_child(array, &child) != 0)
        return false;
    do {
        if (dwarf_tag(&child) != DW_TAG_subrange_type)
            continue;
        Dwarf_Attribute attribute;
        Dwarf_Word value = 0;
        // Compilers record either the count or the last index: char text[16] has a count of 16 or
        // an upper bound of 15, and both give 16.
        if (dwarf_attr(&child, DW_AT_count, &attribute) != nullptr && dwarf_formudata(&attribute, &value) == 0) {
            count = value;
            return true;
        }
        if (dwarf_attr(&child, DW_AT_upper_bound, &attribute) != nullptr && dwarf_formudata(&attribute, &value) == 0) {
            count = value + 1;
            return true;
        }
        // A bound that is absent or no constant, as for an array sized at run time, leaves the
        // count unknown, and the variable is left out.
        return false;
    } while (dwarf_siblingof(&child, &child) == 0);
    return false;
}

// Follows the variable's type to a base or user-defined type; false when
// the chain cannot be followed.
bool describeSymbolType(Dwarf_Die* variable, LocalDescription& description)
{
    Dwarf_Attribute attribute;
    Dwarf_Die type;
    // The integrating look-up also follows the link to an abstract or earlier declaration, where
    // an inlined function's variable keeps its type and name.
    if (dwarf_attr_integrate(variable, DW_AT_type, &attribute) == nullptr
        || dwarf_formref_die(&attribute, &type) == nullptr)
        return false;
    // Taken before the loop replaces type with the types below it. On failure the size stays 0,
    // and formatLocalValue then reads nothing for a variable that is not a text array.
    Dwarf_Word size = 0;
    if (dwarf_aggregate_size(&type, &size) == 0)
        description.size = size;
    const char* name = dwarf_diename(variable);
    description.variableName = name != nullptr ? name : "";
    // Each pass either returns or steps to the type underneath. const char* argv[4] passes the
    // array (count 4), the pointer (one level) and the const, and ends at char.
    for (;;) {
        const int tag = dwarf_tag(&type);
        if (tag == DW_TAG_base_type) {
            const int bytes = dwarf_bytesize(&type);
            description.length = bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
            description.baseType = baseTypeOf(&type);
            description.typeName = baseTypeName(description.baseType);
            return true;
        }
        if (tag == DW_TAG_structure_type || tag == DW_TAG_class_type || tag == DW_TAG_union_type
            || tag == DW_TAG_enumeration_type) {
            const int bytes = dwarf_bytesize(&type);
            description.length = bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
            // Type 0 has no value format, so a structure or enumeration held directly gets no
            // line, while a pointer to one is shown in hex.
            description.baseType = 0;
            const char* typeName = dwarf_diename(&type);
            description.typeName = typeName != nullptr ? typeName : "";
            return true;
        }
        switch (tag) {
        case DW_TAG_subprogram:
        case DW_TAG_inheritance:
            return false;
        case DW_TAG_subroutine_type:
            description.typeName = "FunctionPointer";
            return true;
        case DW_TAG_typedef:
            // A typedef is not followed further and baseType stays 0: a variable of that type gets
            // no line, a pointer to it still shows its address.
            description.typeName = "typedef";
            return true;
        case DW_TAG_pointer_type:
        case DW_TAG_reference_type:
        case DW_TAG_rvalue_reference_type:
            // References are stored as addresses, so int& r is treated and written like int* r.
            ++description.pointerLevels;
            break;
        case DW_TAG_array_type:
            if (!arrayCountOf(&type, description.arrayCount))
                return false;
            break;
        case DW_TAG_const_type:
        case DW_TAG_volatile_type:
        case DW_TAG_restrict_type:
        case DW_TAG_atomic_type:
            break;   // qualifiers are no types of their own here
        default:
            description.typeName = "Tag<" + std::to_string(tag) + ">";
            return true;
        }
        if (dwarf_attr_integrate(&type, DW_AT_type, &attribute) == nullptr
            || dwarf_formref_die(&attribute, &type) == nullptr) {
            if (tag != DW_TAG_pointer_type)
                return false;
            // A pointer to nothing: void.
            description.baseType = 1;
            description.typeName = baseTypeName(1);
            return true;
        }
    }
}

// The trailing space belongs to the format, as the caller appends "= " and the value: argv above
// gives "char * argv [4] ".
std::string typeText(const LocalDescription& d)
{
    std::string text = d.typeName + " ";
    for (int i = 0; i < d.pointerLevels; ++i)
        text += "* ";
    text += d.variableName + " ";
    if (d.arrayCount != 0)
        text += "[" + std::to_string(d.arrayCount) + "] ";
    return text;
}

std::string narrowTextAt(std::uint64_t address, std::size_t limit)
{
    std::string text;
    char c = 0;
    // Read byte by byte, so that text which runs into unreadable memory keeps the part before it.
    // It ends at a zero byte, at the limit or at the first failed read.
    while (text.size() < limit && readOwnMemory(address + text.size(), &c, 1) && c != '\0')
        text.push_back(c);
    return text;
}

std::string utf16TextAt(std::uint64_t address, std::size_t limitUnits)
{
    std::u16string text;
    char16_t unit = 0;
    // The offset is in bytes, two for each unit already read; the limit counts units.
    while (text.size() < limitUnits && readOwnMemory(address + 2 * text.size(), &unit, sizeof unit) && unit != 0)
        text.push_back(unit);
    return ExtLib::ucs2ToUtf8(text);
}

// The value's text; nullopt when the variable gets no line.
std::optional<std::string> formatLocalValue(const LocalDescription& d, std::optional<std::uint64_t> address)
{
    if (!address)
        return std::nullopt;   // "<unavailable>"
    const bool oneByteUnsigned = d.baseType == kUnsignedInt && d.length == 1;
    const bool twoByteUnsigned = d.baseType == kUnsignedInt && d.length == 2;
    // Arrays of characters are shown as text, read from the variable's own address and limited by
    // the array, so a missing terminator does not run past its end.
    if (d.pointerLevels == 0 && d.arrayCount != 0) {
        const std::uint64_t bytes = d.arrayCount * (d.length != 0 ? d.length : 1);
        if (d.baseType == kChar || oneByteUnsigned)
            return narrowTextAt(*address, static_cast<std::size_t>(bytes));
        if (twoByteUnsigned)
            return utf16TextAt(*address, static_cast<std::size_t>(d.arrayCount));
    }
    // Zeroed first, because a smaller variable fills only the low bytes on this little-endian
    // platform. No more than 8 bytes are read, so a longer array gives just its start.
    std::uint64_t raw = 0;
    const std::size_t size = static_cast<std::size_t>(d.size < sizeof raw ? d.size : sizeof raw);
    if (size == 0 || !readOwnMemory(*address, &raw, size))
        return std::nullopt;
    // raw is now the pointer itself. One character is probed first: a pointer to unreadable memory
    // then falls through to its hex address and does not pass for an empty string.
    if (d.pointerLevels == 1 && raw != 0 && d.arrayCount == 0) {
        char probe = 0;
        if ((d.baseType == kChar || oneByteUnsigned) && readOwnMemory(raw, &probe, 1))
            return narrowTextAt(raw, kMaxText);
        std::uint16_t unit = 0;
        if (twoByteUnsigned && readOwnMemory(raw, &unit, sizeof unit))
            return utf16TextAt(raw, kMaxText);
    }
    // The remaining pointers, null among them ("0x0"). An array of pointers shows only its first
    // element.
    if (d.pointerLevels > 0)
        return hexText(raw);
    if (d.arrayCount != 0)
        return std::nullopt;
    switch (d.baseType) {
    case kChar:
        if (size == 1)
            return std::string("'") + static_cast<char>(raw) + "'";
        return std::nullopt;
    case kInt: {
        // Sign-extended from the variable's own size: a 64-bit value is
        // never shown by its low half.
        const unsigned bits = static_cast<unsigned>(size * 8);
        // Shifting the sign bit up to bit 63 and back down copies it over the upper bits. A 2-byte
        // -5 is read as 0xFFFB; shifted left and right by 48 it is -5 again.
        const std::int64_t value = bits >= 64 ? static_cast<std::int64_t>(raw)
                                              : static_cast<std::int64_t>(raw << (64 - bits)) >> (64 - bits);
        // Up to four digits are written in decimal. Other values are written in hex from the raw
        // bytes, so they keep the variable's width: an int of -10000 becomes 0xFFFFD8F0.
        if (value >= -9999 && value <= 9999)
            return decimal(value);
        return hexText(raw);
    }
    case kUnsignedInt:
        // 9999 stays decimal, 10000 becomes 0x2710.
        if (raw < 10000)
            return decimal(static_cast<std::int64_t>(raw));
        return hexText(raw);
    case kBool:
        return std::string(raw != 0 ? "true" : "false");
    // Floating-point, complex, wide-character and unknown types get no line.
    default:
        return std::nullopt;
    }
}

// The compiler's options as it recorded them: the last debug-level option
// decides.
bool producedWithLinesOnly(Dwarf_Die* unit)
{
    Dwarf_Attribute attribute;
    const char* producer = dwarf_attr(unit, DW_AT_producer, &attribute) != nullptr ? dwarf_formstring(&attribute)
                                                                                  : nullptr;
    // Without a recorded producer the unit is taken to have variables, and the normal walk
    // decides.
    if (producer == nullptr)
        return false;
    bool linesOnly = false;
    for (const char* p = producer; *p != '\0';) {
        while (*p == ' ')
            ++p;
        const char* end = p;
        while (*end != '\0' && *end != ' ')
            ++end;
        // Whole words are compared, so "-gdwarf-5" changes nothing. "-g1 -O2 -g" ends as false
        // because the later -g wins.
        const std::string option(p, end);
        if (option == "-g1" || option == "-gline-tables-only" || option == "-gmlt")
            linesOnly = true;
        else if (option == "-g" || option == "-g2" || option == "-g3" || option == "-ggdb" || option == "-ggdb3")
            linesOnly = false;
        p = end;
    }
    return linesOnly;
}

// The innermost copy in use on this thread. Each object keeps the one before it, so a dump started
// inside another dump puts the outer copy back when it ends.
thread_local const MemoryCopyInUse* t_memoryCopy = nullptr;

} // namespace

// The bytes are borrowed and must stay in place while the object lives. Objects have to be
// destroyed in reverse order, as locals are, or the restored pointer would be wrong.
MemoryCopyInUse::MemoryCopyInUse(std::uint64_t address, const unsigned char* bytes, std::size_t size) noexcept
    : previous_(t_memoryCopy), address_(address), bytes_(bytes), size_(size)
{
    t_memoryCopy = this;
}

MemoryCopyInUse::~MemoryCopyInUse()
{
    t_memoryCopy = previous_;
}

bool readOwnMemory(std::uint64_t address, void* buffer, std::size_t size) noexcept
{
    if (size == 0)
        return true;
    // A copy of size 0, which buildStackDump's capture leads to, matches no read, so live memory
    // is used.
    if (const MemoryCopyInUse* copy = t_memoryCopy) {
        // Written with subtractions so that no address sum can overflow. The whole range must lie
        // in the copy: with 0x100 bytes kept from 0x1000, 8 bytes at 0x10F8 are served from it,
        // while 8 bytes at 0x10FC go to live memory.
        if (address >= copy->address_ && address - copy->address_ <= copy->size_
            && size <= copy->size_ - (address - copy->address_)) {
            std::memcpy(buffer, copy->bytes_ + (address - copy->address_), size);
            return true;
        }
    }
    // The kernel copies the bytes and reports an unreadable address as an error, where a plain
    // access would raise a signal. A partial copy counts as a failure too.
    iovec local{buffer, size};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), size};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// A return address points after the call, which may already be another scope or even the next
// function. One byte less lies inside the call: for a 5-byte call at 0x1134 the return address is
// 0x1139 and the lookup uses 0x1138. An exact address is used as it is.
StackFrameDebugInfo::StackFrameDebugInfo(Dwfl* dwfl, const FrameRegisters& registers, bool exactPc) noexcept
    : dwfl_(dwfl), registers_(registers), lookupPc_(exactPc ? registers.instruction : registers.instruction - 1)
{
}

// Unwinds one frame without changing this one. On any failure before the end the caller's
// registers are returned as default-built.
FrameRegisters StackFrameDebugInfo::callerRegisters() const
{
    FrameRegisters caller;
    CallFrame frame;
    if (!registers_.known || !findCallFrame(dwfl_, lookupPc_, frame))
        return caller;
    const auto cfa = frameCfa(frame.frame, registers_);
    if (!cfa)
        return caller;
    // The saved-register rules are mostly offsets from the CFA, so it has to be known before they
    // are evaluated.
    const FrameState state{registers_, cfa};
    const auto returnAddress = callerRegister(frame.frame, kReturnAddressRegister, state);
    const auto framePointer = callerRegister(frame.frame, kFrameRegister, state);
    // Without a return address the step is worthless; a lost frame pointer alone is tolerated
    // below and becomes 0.
    if (!returnAddress)
        return caller;
    caller.known = true;
    // writeStackDump compares this with the next address of the backtrace and drops these
    // registers when the two differ.
    caller.instruction = *returnAddress;
    // On x86-64 the CFA is the caller's stack pointer as it was before the call pushed the return
    // address.
    caller.stack = *cfa;
    caller.frame = framePointer.value_or(0);
    return caller;
}

// Returns the number of lines added, which writeStackDump counts towards its limit of entries.
int StackFrameDebugInfo::writeLocalVariables(std::string& out)
{
    Dwfl_Module* module = dwfl_ != nullptr ? dwfl_addrmodule(dwfl_, lookupPc_) : nullptr;
    if (module == nullptr)
        return 0;
    Dwarf_Addr bias = 0;
    Dwarf_Die* unit = dwfl_module_addrdie(module, lookupPc_, &bias);
    if (unit == nullptr)
        return 0;
    // Remembered for linesOnly(), which therefore tells something only after this method has run.
    if (producedWithLinesOnly(unit)) {
        linesOnly_ = true;
        return 0;
    }
    Dwarf_Die* scopes = nullptr;
    // Gives the enclosing scopes from the innermost outwards, in an array that must be freed once
    // the walk is done.
    const int count = dwarf_getscopes(unit, lookupPc_ - bias, &scopes);
    if (count <= 0)
        return 0;

    // The scopes of the frame's own function, innermost first; the frame
    // base is its function's.
    int last = 0;
    // Blocks and inlined functions come before the real function. Stopping there keeps the scopes
    // around it, such as the unit with its globals, out of the frame's variables.
    while (last < count && dwarf_tag(&scopes[last]) != DW_TAG_subprogram)
        ++last;
    std::optional<std::uint64_t> frameBase;
    std::optional<std::uint64_t> cfa;
    if (registers_.known) {
        CallFrame frame;
        if (findCallFrame(dwfl_, lookupPc_, frame))
            cfa = frameCfa(frame.frame, registers_);
    }
    if (last < count) {
        Dwarf_Attribute attribute;
        Dwarf_Op* ops = nullptr;
        std::size_t length = 0;
        // One location is asked for, the one valid at this address, as the frame base may differ
        // along the function.
        if (registers_.known && dwarf_attr(&scopes[last], DW_AT_frame_base, &attribute) != nullptr
            && dwarf_getlocation_addr(&attribute, lookupPc_ - bias, &ops, &length, 1) == 1) {
            bool isValue = false;
            const FrameState state{registers_, cfa};
            // A bare register operation means that the register's content is the base; evaluate
            // does not handle that form. Other expressions, the CFA among them, go to evaluate.
            if (length == 1 && ops[0].atom >= DW_OP_reg0 && ops[0].atom <= DW_OP_reg31)
                frameBase = registerValue(registers_, ops[0].atom - DW_OP_reg0);
            else
                frameBase = evaluate(ops, length, state, isValue);
        }
    } else {
        // No function encloses the address, so the walk starts at the outermost scope. frameBase
        // stays empty, and variables that depend on it are skipped.
        last = count - 1;
    }

    int lines = 0;
    // From the function inwards: its own parameters and variables come first, then those of nested
    // blocks.
    for (int s = last; s >= 0; --s) {
        Dwarf_Die child;
        if (dwarf_child(&scopes[s], &child) != 0)
            continue;
        do {
            const int tag = dwarf_tag(&child);
            // In this do-while, continue goes to the dwarf_siblingof test, so a skipped entry
            // still moves on to the next one.
            if (tag != DW_TAG_variable && tag != DW_TAG_formal_parameter)
                continue;
            LocalDescription description;
            if (!describeSymbolType(&child, description))
                continue;
            Dwarf_Attribute attribute;
            Dwarf_Op* ops = nullptr;
            std::size_t length = 0;
            std::optional<std::uint64_t> address;
            bool written = true;
            // Locations of a single operation only. For anything else, or for a variable optimised
            // away here, address stays empty and formatLocalValue gives no line.
            if (dwarf_attr(&child, DW_AT_location, &attribute) != nullptr
                && dwarf_getlocation_addr(&attribute, lookupPc_ - bias, &ops, &length, 1) == 1 && length == 1) {
                const Dwarf_Op& op = ops[0];
                // With the frame base at 0x1010 and an offset of -20, the variable is at 0xFFC.
                if (op.atom == DW_OP_fbreg) {
                    if (frameBase)
                        address = *frameBase + op.number;
                    else
                        written = false;
                } else if (op.atom >= DW_OP_breg0 && op.atom <= DW_OP_breg31) {
                    // Relative to the frame register only.
                    if (op.atom - DW_OP_breg0 == kFrameRegister && registers_.known)
                        address = registers_.frame + op.number;
                    else
                        written = false;
                } else if (op.atom >= DW_OP_reg0 && op.atom <= DW_OP_reg31) {
                    out += "@" + std::to_string(op.atom - DW_OP_reg0);
                } else if (op.atom == DW_OP_addr) {
                    // Static variables have a fixed address in the module's file; the bias turns
                    // it into the one in the process. This needs no registers.
                    address = op.number + bias;
                }
            }
            if (!written)
                continue;
            const std::optional<std::string> value = formatLocalValue(description, address);
            if (!value)
                continue;
            // An int count holding 5 is written as "    int count = 5" and a line end.
            out += "    " + typeText(description) + "= " + *value + "\r\n";
            ++lines;
        } while (dwarf_siblingof(&child, &child) == 0);
    }
    std::free(scopes);
    return lines;
}

} // namespace Tovra::Core
