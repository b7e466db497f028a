// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/demo/demo_assets.h"

#include <QBuffer>
#include <QImage>
#include <QtGlobal>

#include <cmath>

namespace zorvik::test {

std::string demo_song_mp3() {
    // MPEG-1 Layer III, no CRC; 32 kbit/s, 48 kHz, no padding; mono. Each frame is
    // 144 * 32000 / 48000 = 96 bytes and holds 1152 samples.
    constexpr unsigned char kHeader[] = {0xFF, 0xFB, 0x14, 0xC0};
    constexpr std::size_t kFrameBytes = 96;
    constexpr int kFrames = 42; // 42 * 1152 / 48000 = 1.008 s
    // Zero side information says no Huffman data: every sample decodes as silence.
    std::string frame(kFrameBytes, '\0');
    frame.replace(0, sizeof kHeader, reinterpret_cast<const char*>(kHeader), sizeof kHeader);
    std::string song;
    song.reserve(kFrameBytes * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        song += frame;
    }
    return song;
}

std::string demo_cover_png() {
    constexpr int kSide = 128;
    QImage image(kSide, kSide, QImage::Format_RGB32);
    const double centre = (kSide - 1) / 2.0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const double distance = std::hypot(x - centre, y - centre);
            QRgb colour = qRgb(30 + x, 90 + y / 2, 160 - y / 2);
            if (distance < 6) {
                colour = qRgb(240, 240, 240); // the spindle hole
            } else if (distance < 18) {
                colour = qRgb(220, 60, 60); // the label
            } else if (distance < 52) {
                colour =
                    (static_cast<int>(distance) % 4 == 0) ? qRgb(40, 40, 40) : qRgb(15, 15, 15);
            }
            image.setPixel(x, y, colour);
        }
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data().toStdString();
}

std::string demo_lyrics_lrc() {
    return "[ti:演示歌曲]\n"
           "[ar:演示歌手]\n"
           "[00:00.00]这是一首演示歌曲\n"
           "[00:00.50]一秒钟的安静\n";
}

} // namespace zorvik::test
