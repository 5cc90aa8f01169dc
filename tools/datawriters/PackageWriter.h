// Writer of .ccd package files, with every header and directory field overridable so that tests
// can build malformed packages.
//
// Layout: a 32-byte header, the root link at 32, then for each folder in depth-first order its
// node, its file records and its sub-folder links, then all names. The data section is one stream
// of the files' contents in the same depth-first order (a node's files, then its sub-folders).
#pragma once

#include "datawriters/CcdEncoder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct PackageTreeFile
{
    std::string name;
    std::vector<std::uint8_t> data;
};

struct PackageTreeFolder
{
    std::string name; // unused for the root
    std::vector<PackageTreeFile> files;
    std::vector<PackageTreeFolder> folders;
};

// Where the writer put each record, for tests that patch them.
struct PackageLayout
{
    std::uint32_t directorySize = 0;
    std::uint32_t dataSize = 0;
    std::vector<std::uint32_t> nodeOffsets;   // depth-first order, root first
    std::vector<std::uint32_t> linkOffsets;   // root link first, then sub-folder links in node order
    std::vector<std::uint32_t> recordOffsets; // file records in stream order
    std::vector<std::uint32_t> nameOffsets;   // names of the file records in stream order
};

struct PackageWriteOptions
{
    CcdEncodeOptions stream;
    std::optional<std::uint32_t> directorySize;
    std::optional<std::uint32_t> compressed; // default 1
    std::optional<std::uint32_t> dataSize;
    std::optional<std::uint32_t> fileCount;
    std::uint32_t reserved[4] = {0, 0, 0, 0};             // words at 0, 4, 24 and 28
    std::optional<std::vector<std::uint8_t>> dataSection; // replaces the encoded stream
    std::size_t trailingBytes = 0;                        // junk appended after the data section
    // Last word before writing out: may change any byte of the whole file.
    std::function<void(std::vector<std::uint8_t>& file, const PackageLayout& layout)> patch;
    bool strict = true; // refuse what the game cannot load (names with "\", sizes out of range)
};

// Builds the package. False with a reason when strict checks refuse the tree.
bool PackageWrite(const PackageTreeFolder& root, const PackageWriteOptions& options,
                  std::vector<std::uint8_t>* out, std::string* error = nullptr,
                  PackageLayout* layout = nullptr);

// Contents of all files in package order.
std::vector<std::uint8_t> PackageStreamContents(const PackageTreeFolder& root);
