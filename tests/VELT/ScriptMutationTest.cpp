// Assembled modules, damaged at random (bytes flipped, the file cut, counts, offsets and site
// words rewritten), linked and, when they link, run export by export with a small budget. No case
// may crash, hang or touch memory outside its buffers; the sanitizers and the budget see to the
// rest.
#include "VELT/VeltTestSupport.h"

#include "Common/Random.h"

#include <gtest/gtest.h>

namespace
{

// The first source decrements a local, calling a native on each pass, until it reaches zero, and
// its sections refer to one another. The second imports its own export 5 and calls itself until
// the parameter reaches 3. Run with 5 and 1 as below, the undamaged loop makes five passes and the
// undamaged entry returns 100 at once.
const char* const kSources[] = {
    R"(.module "loop"
.import Rec_Sum "Rec_Sum"
.import FENative_AddDataField
.import FENative_SetDataU32
main:
  enter 8, 20
  push.w 0x77
  arg
  push.w 2
  arg
  push.w 4
  arg
  push.w 0
  arg
  push.ref slot
  arg
  push.ref FENative_AddDataField
  call
  pop
  local 0
  param 0
  ld.w
  st.w
top:
  local 0
  local 0
  ld.w
  push.w 1
  sub
  st.w
  local 0
  ld.w
  arg
  push.w 7
  arg
  push.ref Rec_Sum
  call
  pop
  push.w 0
  local 0
  ld.w
  blt top
  push.ref table
  ld.w
  retv
other:
  enter 0, 12
  push.w 0x77
  arg
  param 4
  ld.w
  arg
  push.w 1
  arg
  push.ref FENative_SetDataU32
  callv
  push.ref main
  call
  retn
.section const
table:
  .ptr other
  .word 1, 2, 3
  .asciz "name"
.section data
slot:
  .space 8
.section sec3
  .float 1.5
  .ptr table
.export func 1 main
.export func 2 other
.export data 3 slot
)",
    R"(.module 9
.import self.imp 5
entry:
  enter 4, 4
  param 0
  ld.w
  push.w 3
  bgeu done
  param 0
  ld.w
  push.w 1
  add
  arg
  push.imp self.imp
  call
  retv
done:
  push.w 100
  retv
.export func 5 entry
)",
};

} // namespace

TEST(ScriptModule, DamagedModulesNeverCrashOrHang)
{
    std::vector<std::vector<std::uint8_t>> files;
    for (const char* s : kSources)
        files.push_back(Assemble(s));
    VeltRig rig;
    CVELT_ScriptModule* slot = rig.manager.Slot(0);
    // A fixed seed repeats the same damage on every run, so the case number in a failure is enough
    // to find it again.
    Random_Seed(2025);
    auto next = []
    { return static_cast<std::uint32_t>(Random_Next()) << 15 | static_cast<std::uint32_t>(Random_Next()); };
    int linked = 0;
    for (int c = 0; c < 2000; ++c)
    {
        std::vector<std::uint8_t> f = files[next() % files.size()];
        switch (next() % 4)
        {
            case 0: // flip bytes
                // One to six bytes change. The mask is 1 to 255, so each flip alters its byte,
                // though two flips on one byte can cancel out.
                for (std::uint32_t n = 1 + next() % 6; n > 0; --n)
                    f[next() % f.size()] ^= static_cast<std::uint8_t>(1 + next() % 255);
                break;
            case 1: // cut the file
                // The new length is at most one less than the old, and it can be zero.
                f.resize(next() % f.size());
                break;
            case 2: // rewrite a count or an offset
            {
                // Positions in the file of 32-bit words and 16-bit halves. The moduli 9 and 4
                // below must match the lengths of these tables.
                const std::uint32_t words[] = {12, 20, 28, 40, 44, 52, 60, 64, 68};
                const std::uint32_t halves[] = {78, 80, 82, 86};
                if (next() % 2)
                    VsoSetU32(f, words[next() % 9], next() % 3 ? next() % (f.size() + 16) : next());
                else
                {
                    const std::uint32_t at = halves[next() % 4];
                    const std::uint32_t v = next() % 40;
                    f[at] = static_cast<std::uint8_t>(v);
                    f[at + 1] = 0;
                }
                break;
            }
            default: // rewrite a relocation record or a site word
            {
                // The low 16 bits of the offset and the low byte of the count are enough for files
                // this small. With a count of zero the case runs undamaged.
                const std::uint32_t relocs = f[44] | f[45] << 8;
                const std::uint32_t count = f[82];
                if (count == 0)
                    break;
                const std::uint32_t r = relocs + 8 * (next() % count);
                if (r + 8 > f.size())
                    break;
                if (next() % 2)
                    f[r + 4 + next() % 2] = static_cast<std::uint8_t>(next() % 6);
                else
                {
                    // A record is eight bytes and begins with its site, counted from file byte 88.
                    // The site word gets a low byte of 0xFF or 0 to 4 and a second byte below 64,
                    // for instance 0x3FF.
                    const std::uint32_t site = f[r] | f[r + 1] << 8;
                    const std::uint32_t at = 88 + site;
                    if (at + 4 <= f.size())
                        VsoSetU32(f, at, (next() % 2 ? 0xFFu : next() % 5) | (next() % 64) << 8);
                }
                break;
            }
        }
        const std::vector<std::uint8_t> copy = f;
        // A vector shortened by resize keeps its old allocation, so the module is loaded from a
        // fresh copy, where a read past the end can be noticed.
        std::vector<std::uint8_t> exact(f);
        // An empty vector may give a null pointer, so an empty file is passed as a valid address
        // with size 0.
        slot->OnLoad(exact.empty() ? static_cast<void*>(&rig) : exact.data(),
                     static_cast<std::uint32_t>(exact.size()));
        // Linking must leave the caller's bytes as they were, whether or not it succeeds.
        ASSERT_EQ(exact, copy) << "case " << c;
        if (!slot->IsUsable())
            continue;
        ++linked;
        RecordedNatives().clear();
        for (std::uint32_t e = 0; e < slot->ExportCount() && slot->IsUsable(); ++e)
        {
            const std::uint8_t* rec = rig.space->Resolve(slot->ExportEntry(e), 16, false);
            ASSERT_NE(rec, nullptr);
            // The export's id is in bytes 4 to 7, low byte first. The cast keeps the top byte from
            // being shifted into the sign of an int.
            const std::uint32_t id =
                rec[4] | rec[5] << 8 | rec[6] << 16 | static_cast<std::uint32_t>(rec[7]) << 24;
            std::uint32_t result = 0;
            // The returned status is ignored, since a damaged script may end in a fault; it only
            // has to end within 100000 instructions.
            rig.Run(slot, id, {5, 1}, &result, 512, 100000);
        }
    }
    EXPECT_GT(linked, 100) << "enough damaged modules still link to exercise the machine";
}
