#pragma once

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

/// The float channels of an EXR file by name, rows top first.
inline std::map<std::string, std::vector<float>> readExr(const std::string& path, int& width,
                                                  int& height) {
    Imf::InputFile file(path.c_str());
    const Imath::Box2i window = file.header().dataWindow();
    width = window.max.x - window.min.x + 1;
    height = window.max.y - window.min.y + 1;
    std::map<std::string, std::vector<float>> planes;
    Imf::FrameBuffer slices;
    for (auto it = file.header().channels().begin(); it != file.header().channels().end(); ++it) {
        EXPECT_EQ(it.channel().type, Imf::FLOAT) << it.name();
        std::vector<float>& plane = planes[it.name()];
        plane.resize(std::size_t(width) * height);
        slices.insert(it.name(), Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(plane.data()),
                                            sizeof(float), sizeof(float) * width));
    }
    file.setFrameBuffer(slices);
    file.readPixels(window.min.y, window.max.y);
    EXPECT_EQ(file.header().compression(), Imf::ZIP_COMPRESSION);
    EXPECT_EQ(file.header().lineOrder(), Imf::INCREASING_Y);
    return planes;
}

