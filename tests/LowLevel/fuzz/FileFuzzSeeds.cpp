// Writes the seed files of the file library's fuzz targets with our own writers:
//   FileFuzzSeeds archive|cache-database|cache-list OUTDIR
#include "datawriters/ArchiveWriter.h"
#include "datawriters/CacheWriter.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

void Save(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Save(const std::string& path, const std::string& text)
{
    Save(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Copies up to the terminating zero and leaves it out, so a member's size is exactly its visible
// text.
std::vector<std::uint8_t> Text(const char* s)
{
    return std::vector<std::uint8_t>(s, s + std::strlen(s));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "FileFuzzSeeds: KIND OUTDIR\n");
        return 2;
    }
    const std::string kind = argv[1], out = argv[2];
    if (kind == "archive")
    {
        // The members cover a mixed-case name, an empty body and a name with a backslash folder.
        const std::vector<ArchiveMember> members = {
            {"Alpha.txt", Text("first member")}, {"empty.bin", {}}, {"Data\\MiXed.dat", Text("mixed case")}};
        ArchiveOptions o;
        o.kind = 1;
        Save(out + "/kind1.big", WriteArchive(members, o));
        o.kind = 2;
        Save(out + "/kind2.big", WriteArchive(members, o));
        // The options object is reused, so kind 3 comes last: its width and tail would otherwise
        // carry over into the other archives.
        o.kind = 3;
        o.width = 2;
        o.tail = "V101abcd";
        Save(out + "/kind3.big", WriteArchive(members, o));
    }
    else if (kind == "cache-database")
    {
        CacheDatabase d;
        d.records = {{"a.txt", 1}, {"one.bin", 1}, {"sub\\two.bin", 0}};
        // Equals the 9000 bytes of one.bin plus the 3 bytes of sub/two.bin that the fuzz target
        // puts in its source folder.
        d.totalBytes = 9003;
        Save(out + "/records.dat", WriteCacheDatabase(d));
        // Added after records.dat is saved, so that seed has no resume data. Offset 8192 falls
        // inside the 9000-byte one.bin.
        d.resumeName = "one.bin";
        d.resumeOffset = 8192;
        d.resumeChecksum = 0x1234;
        Save(out + "/resume.dat", WriteCacheDatabase(d));
    }
    else if (kind == "cache-list")
    {
        Save(out + "/list.txt", WriteCacheList({{"x", "5", "one.bin"}, {"y", "1", "sub\\two.bin"}}));
        // The second entry climbs out of its folder, which leads the fuzzer straight to the path
        // handling that CheckNothingEscaped watches.
        Save(out + "/lf.txt", WriteCacheList({{"x", "3", "one.bin"}, {"y", "2", "..\\escape.bin"}}, false));
    }
    else
    {
        std::fprintf(stderr, "FileFuzzSeeds: unknown kind %s\n", kind.c_str());
        return 2;
    }
    return 0;
}
