// ISO/IEC 14443-3 cascade levels of 4-, 7- and 10-byte UIDs.

#include <gtest/gtest.h>

#include "reader/driver/cascade.hpp"
#include "support/hex_bytes.hpp"

using Orvane::TypeACardInfo;

// A UID of 3 or 5 bytes has no cascade image. Seven bytes give two levels whose first eight bytes
// are the cascade tag 0x88 followed by the UID. Ten bytes give three levels, and each level but
// the last starts with 0x88 followed by three UID bytes.
TEST(Cascade, ImagesAndLevelOneBytes) {
    EXPECT_EQ(typea::cascadeImage(hexBytes("010203")), std::nullopt);
    EXPECT_EQ(typea::cascadeImage(hexBytes("0102030405")), std::nullopt);
    const Bytes seven = hexBytes("04112233445566");
    const auto image = typea::cascadeImage(seven);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->levels, 2);
    EXPECT_EQ(Bytes(image->bytes.begin(), image->bytes.begin() + 8), hexBytes("8804112233445566"));
    const Bytes ten = hexBytes("0102030405060708090A");
    const auto tenImage = typea::cascadeImage(ten);
    ASSERT_TRUE(tenImage);
    EXPECT_EQ(tenImage->levels, 3);
    EXPECT_EQ(Bytes(tenImage->bytes.begin(), tenImage->bytes.end()), hexBytes("8801020388040506 0708090A"));

    TypeACardInfo info;
    info.uid = {4, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    info.uidLen = 7;
    EXPECT_EQ(typea::levelOneBytes(info), (std::array<std::uint8_t, 4>{0x88, 4, 0x11, 0x22}));
    // With uidLen 4 the level-one bytes are simply the UID's first four, with no tag.
    info.uidLen = 4;
    EXPECT_EQ(typea::levelOneBytes(info), (std::array<std::uint8_t, 4>{4, 0x11, 0x22, 0x33}));
}
