/*
 * Turns a folder tree into the bytes of one package. Plan first fixes the offset of each node,
 * record and link; PackageWrite then fills them in the same depth-first order while gathering the
 * names behind them, encodes the joined file contents, and writes the header once both sizes are
 * known. Plan, the fill step and Concat must keep visiting folders in one order, because a record
 * stores a file's size but no position in the stream.
 */
#include "datawriters/PackageWriter.h"

#include <cstring>

namespace
{

// Stores v little-endian over four existing bytes; b must already reach at + 4, since nothing here
// grows it.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    b[at + 2] = static_cast<std::uint8_t>(v >> 16);
    b[at + 3] = static_cast<std::uint8_t>(v >> 24);
}

// Offsets of one folder's directory pieces, counted from the start of the file. The folder pointer
// refers into the caller's tree, which must stay unchanged while the plan is in use.
struct Planned
{
    const PackageTreeFolder* folder;
    std::uint64_t node;
    std::uint64_t records;
    std::uint64_t links;
};

// Reserves 16 bytes for the node, 16 per file and 8 per sub-folder, then recurses with the same
// running offset. A root at 40 with two files and one sub-folder gets records at 56, links at 88,
// and the sub-folder's node at 96.
void Plan(const PackageTreeFolder& f, std::uint64_t& at, std::vector<Planned>& out)
{
    Planned p{&f, at, 0, 0};
    at += 16;
    p.records = at;
    at += 16ull * f.files.size();
    p.links = at;
    at += 8ull * f.folders.size();
    out.push_back(p);
    for (const PackageTreeFolder& sub : f.folders)
        Plan(sub, at, out);
}

void Concat(const PackageTreeFolder& f, std::vector<std::uint8_t>& out)
{
    for (const PackageTreeFile& file : f.files)
        out.insert(out.end(), file.data.begin(), file.data.end());
    for (const PackageTreeFolder& sub : f.folders)
        Concat(sub, out);
}

// Stops at the first name that is empty or holds a backslash, or the first file whose size does
// not fit 32 bits. The root's own name is exempt because it is not stored.
bool CheckNames(const PackageTreeFolder& f, bool root, std::string* error)
{
    auto bad = [](const std::string& n) { return n.empty() || n.find('\\') != std::string::npos; };
    if (!root && bad(f.name))
    {
        if (error)
            *error = "folder name \"" + f.name + "\" cannot be stored";
        return false;
    }
    for (const PackageTreeFile& file : f.files)
    {
        if (bad(file.name))
        {
            if (error)
                *error = "file name \"" + file.name + "\" cannot be stored";
            return false;
        }
        if (file.data.size() >= 0x100000000ull)
        {
            if (error)
                *error = "file " + file.name + " is 4 GiB or more";
            return false;
        }
    }
    for (const PackageTreeFolder& sub : f.folders)
        if (!CheckNames(sub, false, error))
            return false;
    return true;
}

std::size_t CountFiles(const PackageTreeFolder& f)
{
    std::size_t n = f.files.size();
    for (const PackageTreeFolder& sub : f.folders)
        n += CountFiles(sub);
    return n;
}

} // namespace

std::vector<std::uint8_t> PackageStreamContents(const PackageTreeFolder& root)
{
    std::vector<std::uint8_t> out;
    Concat(root, out);
    return out;
}

// On failure neither out nor layoutOut is touched. Without strict, only the encoder can make this
// return false.
bool PackageWrite(const PackageTreeFolder& root, const PackageWriteOptions& options,
                  std::vector<std::uint8_t>* out, std::string* error, PackageLayout* layoutOut)
{
    if (options.strict && !CheckNames(root, true, error))
        return false;
    std::vector<Planned> plan;
    // The 32-byte header and the 8-byte root link come before the first node.
    std::uint64_t at = 40;
    Plan(root, at, plan);
    // Names follow the records: sub-folder names then file names, node by node.
    std::vector<std::uint8_t> names;
    const std::uint64_t namesStart = at;
    PackageLayout layout;
    std::vector<std::uint8_t> dir(static_cast<std::size_t>(namesStart), 0);
    layout.linkOffsets.push_back(32);
    Put32(dir, 32, 0); // root link name: unused
    Put32(dir, 36, static_cast<std::uint32_t>(plan[0].node));
    // Root link's name points at an empty name so that the offset stays inside the directory.
    const std::uint64_t emptyName = namesStart + names.size();
    names.push_back(0);
    Put32(dir, 32, static_cast<std::uint32_t>(emptyName));

    std::size_t nextPlanned = 1;
    // Each node's sub-folders are planned in order after the node and their own descendants,
    // so walk the plan recursively to find each sub-folder's planned index.
    std::function<void(std::size_t)> fill = [&](std::size_t index)
    {
        // These references stay valid through the recursion because the plan no longer grows.
        const Planned& p = plan[index];
        const PackageTreeFolder& f = *p.folder;
        layout.nodeOffsets.push_back(static_cast<std::uint32_t>(p.node));
        Put32(dir, p.node, static_cast<std::uint32_t>(p.records));
        Put32(dir, p.node + 4, static_cast<std::uint32_t>(p.links));
        Put32(dir, p.node + 8, static_cast<std::uint32_t>(f.files.size()));
        Put32(dir, p.node + 12, static_cast<std::uint32_t>(f.folders.size()));
        for (std::size_t i = 0; i < f.files.size(); ++i)
        {
            const std::uint64_t r = p.records + 16 * i;
            // The offset is taken before the text is appended. For a tree of one file named "a",
            // names start at 72 with the empty name, this one lands at 73 and the directory ends
            // at 75.
            const std::uint64_t name = namesStart + names.size();
            names.insert(names.end(), f.files[i].name.begin(), f.files[i].name.end());
            names.push_back(0);
            Put32(dir, r, static_cast<std::uint32_t>(name));
            Put32(dir, r + 4, 0);
            Put32(dir, r + 8, static_cast<std::uint32_t>(f.files[i].data.size()));
            Put32(dir, r + 12, 0);
            layout.recordOffsets.push_back(static_cast<std::uint32_t>(r));
            layout.nameOffsets.push_back(static_cast<std::uint32_t>(name));
        }
        for (std::size_t i = 0; i < f.folders.size(); ++i)
        {
            // The counter replays Plan's numbering. With a root holding A and B, and A holding A1,
            // the plan is root 0, A 1, A1 2, B 3; fill for A moves the counter to 3 before B takes
            // its index.
            const std::size_t child = nextPlanned++;
            // Plan order is depth-first, so the child's descendants come right after it.
            const std::uint64_t l = p.links + 8 * i;
            const std::uint64_t name = namesStart + names.size();
            names.insert(names.end(), f.folders[i].name.begin(), f.folders[i].name.end());
            names.push_back(0);
            Put32(dir, l, static_cast<std::uint32_t>(name));
            Put32(dir, l + 4, static_cast<std::uint32_t>(plan[child].node));
            layout.linkOffsets.push_back(static_cast<std::uint32_t>(l));
            fill(child);
        }
    };
    fill(0);
    dir.insert(dir.end(), names.begin(), names.end());
    const std::uint64_t directorySize = dir.size();
    if (options.strict && directorySize > 32768)
    {
        if (error)
            *error = "directory of " + std::to_string(directorySize) + " bytes exceeds 32768";
        return false;
    }

    std::vector<std::uint8_t> stream;
    // A supplied section skips encoding altogether, yet the records keep the sizes taken from the
    // tree.
    if (options.dataSection)
        stream = *options.dataSection;
    else
    {
        const std::vector<std::uint8_t> contents = PackageStreamContents(root);
        if (options.strict && contents.size() >= 0x100000000ull)
        {
            if (error)
                *error = "data of 4 GiB or more";
            return false;
        }
        if (!CcdEncode(contents, options.stream, &stream, error))
            return false;
    }
    if (options.strict && stream.size() >= 0x100000000ull)
    {
        if (error)
            *error = "data section of 4 GiB or more";
        return false;
    }
    // The layout keeps the real sizes even where the header words below are overridden, so a patch
    // can still find where the data section begins.
    layout.directorySize = static_cast<std::uint32_t>(directorySize);
    layout.dataSize = static_cast<std::uint32_t>(stream.size());

    Put32(dir, 0, options.reserved[0]);
    Put32(dir, 4, options.reserved[1]);
    Put32(dir, 8, options.directorySize.value_or(static_cast<std::uint32_t>(directorySize)));
    Put32(dir, 12, options.compressed.value_or(1));
    Put32(dir, 16, options.dataSize.value_or(static_cast<std::uint32_t>(stream.size())));
    Put32(dir, 20, options.fileCount.value_or(static_cast<std::uint32_t>(CountFiles(root))));
    Put32(dir, 24, options.reserved[2]);
    Put32(dir, 28, options.reserved[3]);

    std::vector<std::uint8_t> file = std::move(dir);
    file.insert(file.end(), stream.begin(), stream.end());
    file.insert(file.end(), options.trailingBytes, 0x5A);
    // Runs after the trailing bytes are added, so it sees the complete file; the layout's offsets
    // index directly into it.
    if (options.patch)
        options.patch(file, layout);
    *out = std::move(file);
    if (layoutOut)
        *layoutOut = layout;
    return true;
}
