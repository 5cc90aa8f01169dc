// Status words of the front-end kit: 0 success, errors 0x800M00NN and notices 0x000M00NN, where M is
// 1 for the kit heap, 2 for the string manager, 4 for the script manager and machine and 5 for the
// DataStore.
#pragma once

#include <cstdint>

namespace velt
{

// The string inserts compare with this value rather than testing the top bit, so a notice, which
// is not 0 either, stops them just as an error does.
constexpr std::uint32_t kOk = 0;

// Kit heap.
constexpr std::uint32_t kHeapNoMemory = 0x00010000;
// The heap codes have bit 31 clear, so a test for a negative status does not catch them; compare
// with kOk instead.
constexpr std::uint32_t kHeapAlreadyFree = 0x00010002;
constexpr std::uint32_t kHeapBadPointer = 0x00010003;
constexpr std::uint32_t kHeapCannotGrow = 0x00010005;

// String manager and its inserts.
constexpr std::uint32_t kStringNoLanguage = 0x80020000;
constexpr std::uint32_t kStringNoIndex = 0x80020001;
constexpr std::uint32_t kStringNoLanguageMemory = 0x80020003;
constexpr std::uint32_t kStringNoInsertMemory = 0x80020004;
constexpr std::uint32_t kStringUnknownLanguage = 0x80020005;
constexpr std::uint32_t kStringNotFound = 0x80020006;
// Index and group files have separate codes for missing data, zero size and a wrong version, so
// the status tells which kind of image was refused.
constexpr std::uint32_t kStringIndexNoData = 0x80020008;
constexpr std::uint32_t kStringIndexSizeZero = 0x80020009;
constexpr std::uint32_t kStringNoSlotMemory = 0x8002000A;
constexpr std::uint32_t kStringNotResident = 0x8002000B;
constexpr std::uint32_t kStringUnknownGroup = 0x8002000C;
constexpr std::uint32_t kStringGroupNoData = 0x8002000D;
constexpr std::uint32_t kStringGroupSizeZero = 0x8002000E;
constexpr std::uint32_t kStringIndexVersion = 0x8002000F;
constexpr std::uint32_t kStringGroupVersion = 0x80020010;
// Can only arise when the caller of the group reader passes a stamp to compare with.
constexpr std::uint32_t kStringStampMismatch = 0x80020011;
constexpr std::uint32_t kStringRoomBelowText = 0x80020012;
constexpr std::uint32_t kStringNoBlock = 0x80020013;
constexpr std::uint32_t kStringPieceTooLong = 0x80020014;
// Given for a field type outside 0 to 9, before anything is written.
constexpr std::uint32_t kStringNoFormatter = 0x80020018;
// Given by InsertOutput::Put when the text exceeds the room. String parts written with PutCut are
// shortened instead and do not raise it.
constexpr std::uint32_t kStringValueTooLong = 0x80020019;
constexpr std::uint32_t kStringIdExists = 0x8002001B;
constexpr std::uint32_t kStringNoDynamicMemory = 0x8002001C;
// Shared by the index and group readers for broken sizes and offsets, so unlike the codes above it
// does not tell the two apart.
constexpr std::uint32_t kStringMalformed = 0x80020020;
constexpr std::uint32_t kStringNestedTooDeep = 0x80020022;
constexpr std::uint32_t kStringNoRequestMemory = 0x80020023;
// This code and the next are notices with bit 31 clear, though their low numbers belong to the
// same run as the errors: 0x17 falls between 0x14 and 0x18.
constexpr std::uint32_t kStringNoField = 0x00020017;
constexpr std::uint32_t kStringNotInUse = 0x0002001A;

// Script manager and machine.
constexpr std::uint32_t kScriptNoData = 0x80040002;
constexpr std::uint32_t kScriptSizeZero = 0x80040003;
constexpr std::uint32_t kScriptBadVersion = 0x80040005;
constexpr std::uint32_t kScriptBadMagic = 0x80040006;
constexpr std::uint32_t kScriptNoDataBlock = 0x80040007;
constexpr std::uint32_t kScriptBadSiteSection = 0x80040008;
constexpr std::uint32_t kScriptBadSiteKind = 0x80040009;
constexpr std::uint32_t kScriptBadSiteSize = 0x8004000A;
constexpr std::uint32_t kScriptExportNoSection = 0x8004000C;
constexpr std::uint32_t kScriptNotFound = 0x8004000F;
constexpr std::uint32_t kScriptNotScriptEntry = 0x80040010;
constexpr std::uint32_t kScriptNotImportRef = 0x80040011;
constexpr std::uint32_t kScriptCannotBind = 0x80040012;
constexpr std::uint32_t kScriptNoNativeNode = 0x80040013;
constexpr std::uint32_t kScriptNoStack = 0x80040015;
constexpr std::uint32_t kScriptNoMachine = 0x80040016;
constexpr std::uint32_t kScriptUnknownMachine = 0x80040017;
constexpr std::uint32_t kScriptNoModule = 0x80040018;
constexpr std::uint32_t kScriptBadAddress = 0x80040020;
constexpr std::uint32_t kScriptStackBounds = 0x80040021;
constexpr std::uint32_t kScriptDivideByZero = 0x80040022;
constexpr std::uint32_t kScriptCallDepth = 0x80040023;
constexpr std::uint32_t kScriptBudgetSpent = 0x80040024;
constexpr std::uint32_t kScriptMalformed = 0x80040025;
constexpr std::uint32_t kScriptNoFreeSlot = 0x80040026;
constexpr std::uint32_t kScriptNotUsable = 0x80040027;
constexpr std::uint32_t kScriptNoImage = 0x80040028;
// Bit 31 is clear in this code and the next, which makes them notices among the script errors.
constexpr std::uint32_t kScriptExportNotFound = 0x0004000B;
constexpr std::uint32_t kScriptModuleNotInPool = 0x0004000D;

// DataStore.
constexpr std::uint32_t kDataNoRecord = 0x80050002;
// The DataStore codes here all have bit 31 set, so a test for a negative status catches each of
// them.
constexpr std::uint32_t kDataNoData = 0x80050003;
constexpr std::uint32_t kDataFieldExists = 0x80050005;
constexpr std::uint32_t kDataBadShape = 0x80050006;

} // namespace velt
