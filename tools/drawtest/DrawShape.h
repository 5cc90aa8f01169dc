// A shape file through the whole road: the file is read first for its first image's size, the
// device is brought up at that size, the file's folder is mounted for the run and its texture
// registered through the texture manager; once the load is done its first image is drawn 1:1.
#pragma once

#include "DrawDevice.h"

#include <memory>
#include <string>

namespace drawtest
{

class ShapeRun
{
public:
    ShapeRun();
    ~ShapeRun();
    ShapeRun(const ShapeRun&) = delete;
    ShapeRun& operator=(const ShapeRun&) = delete;

    // False with the loader's reason when the file is refused, or with an empty reason after a
    // message of its own (unreadable file, no device).
    bool Load(const std::string& file, const DeviceOptions& options, std::string& error);
    // One frame of the image; false when the device was not ready.
    bool Draw();
    const DrawDevice& Device() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace drawtest
