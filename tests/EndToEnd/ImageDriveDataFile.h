// An image file's bytes with its drive-data record read from the first of
// its two copies, for the tools that rewrite an image's record: write puts
// the record back into both copies.
#pragma once

#include "TestSupport/FileContent.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataRecord.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/format/ImageLayout/ImageLayoutReader.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace Tovra::Testing {

struct ImageDriveDataFile {
    std::vector<std::uint8_t> image;
    DumpHeaderFields dump;
    bool propertySet = false;
    bool scrambled = false;
    bool wide = false;
    std::uint32_t count = 0; // the scrambler's count
    ImageTail tail;
    std::vector<std::uint8_t> driveData; // the first copy as stored
    ImageDriveRecord record;

    // Empty when the file reads as an image; else why not.
    std::string read(const std::string& path)
    {
        image = TestSupport::fileContent<std::vector<std::uint8_t>>(path);
        if (image.size() < kDumpHeaderSize)
            return "no image";
        const std::uint8_t* header = image.data();
        dump = decodeDumpHeader(header);
        const std::uint32_t size = driveDataSizeOf(header);
        propertySet = dump.driveSize != 0;
        scrambled = header[0x2F] != 0;
        wide = wideSpanPositions(header);
        count = dump.timeStamp & 0xFFFF;
        MemoryImageSource source(image.data(), image.size());
        tail = findImageTail(source);
        if (kDumpHeaderSize + size > image.size() || tail.driveDataCopy < kDumpHeaderSize ||
            tail.driveDataCopy + size > image.size())
            return "no drive data";
        driveData.assign(image.begin() + kDumpHeaderSize, image.begin() + kDumpHeaderSize + size);
        if (!readDriveData(record, driveData.data(), driveData.size(), propertySet, scrambled, count, wide))
            return "drive data not readable";
        return {};
    }

    // Empty when the record went back into both copies; else why not.
    std::string write(const std::string& path)
    {
        writeDriveData(record, scrambled, count, driveData.data(), driveData.size(), propertySet, wide);
        for (std::uint64_t at : {static_cast<std::uint64_t>(kDumpHeaderSize), tail.driveDataCopy})
            std::copy(driveData.begin(), driveData.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        return out.good() ? std::string() : "cannot write the image";
    }
};

} // namespace Tovra::Testing
