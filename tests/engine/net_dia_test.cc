// The DiaFile codec: station-area geometry, ChangeSet bits and the update-log records.
#include <gtest/gtest.h>

#include "engine/internal/dia_format.h"

namespace tres::engine::dia {
namespace {

TEST(StationGeometry, SlotSizeLeavesRoomForTheSummaryBit) {
  struct Case {
    int numKeys;
    uint16_t maxStations;
    uint16_t slotSize;
    uint64_t fileSize;
  };
  // Bits 0 .. NumKeys + 1 must fit: 6 keys need bits 0..7 (one byte), 7 keys bit 8 (two).
  const Case cases[] = {
      {0, 0, 1, 4}, {1, 50, 1, 54}, {6, 50, 1, 54}, {7, 50, 2, 105}, {100, 50, 13, 666},
  };
  for (const auto& c : cases) {
    auto g = StationGeometry::For(c.numKeys, c.maxStations);
    EXPECT_EQ(g.slotSize, c.slotSize) << c.numKeys;
    // Three bytes come before the slots and station 0 has a slot as well, so the size is 3 +
    // (maxStations + 1) * slotSize: 7 keys and 50 stations give 3 + 51 * 2 = 105.
    EXPECT_EQ(g.ExpectedFileSize(), c.fileSize) << c.numKeys;
    EXPECT_EQ(g.SlotOffset(c.maxStations) + g.slotSize, c.fileSize) << c.numKeys;
  }
  // Claim bytes count down from 0x7FFFFFFF by station number, far beyond the slots, so a lock over
  // the area does not touch them.
  EXPECT_EQ(StationGeometry::ClaimOffset(1), 0x7FFFFFFEu);
  EXPECT_EQ(StationGeometry::ClaimOffset(50), 0x7FFFFFFFu - 50);
}

TEST(ChangeSet, BitsAreLeastSignificantFirstAcrossBytes) {
  ChangeSet c(2);
  c.Set(0);
  c.Set(9);
  c.Set(16);  // beyond the slot: ignored
  EXPECT_EQ(c.Bytes()[0], 0x01);
  // Bit 9 is bit 1 of byte 1, hence 0x02.
  EXPECT_EQ(c.Bytes()[1], 0x02);
  EXPECT_TRUE(c.Test(9));
  EXPECT_FALSE(c.Test(8));
  EXPECT_FALSE(c.Test(16));
  EXPECT_FALSE(c.Empty());
  EXPECT_FALSE(c.IsFull());

  ChangeSet other = ChangeSet::FromBytes(std::vector<uint8_t>{0x80, 0x00});
  c.Merge(other);
  // Merge keeps the bits already set: 0x01 | 0x80 = 0x81.
  EXPECT_EQ(c.Bytes()[0], 0x81);
  EXPECT_TRUE(ChangeSet::Full(3).IsFull());
  EXPECT_TRUE(ChangeSet(3).Empty());
}

TEST(LogRecords, HeaderAndPageRecordsHaveTheirDiskLayout) {
  std::vector<uint8_t> image(26);
  // Each byte holds its offset plus one, so a field read from the wrong place shows up in its
  // value.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i + 1);
  auto h = EncodeHeaderRecord(3, image, -2);
  ASSERT_EQ(h.size(), kHeaderRecordSize);
  EXPECT_EQ(Get16(&h[0]), 1000);
  EXPECT_EQ(Get16(&h[2]), 3);
  EXPECT_EQ(h[4], 1);
  EXPECT_EQ(h[29], 26);
  // The relink value follows the 4-byte prefix and the 26-byte image, at offset 30.
  EXPECT_EQ(Get32(&h[30]), -2);

  // Two entries of KeyLen 4 (13 bytes each).
  std::vector<uint8_t> entries(26, 0xAB);
  auto p = EncodePageRecord(2, 2, entries, 77, 5);
  // Six bytes precede the entries and two 32-bit values follow them.
  ASSERT_EQ(p.size(), 14u + 26u);
  EXPECT_EQ(Get16(&p[0]), 2);
  EXPECT_EQ(Get16(&p[2]), 2);
  EXPECT_EQ(Get16(&p[4]), 0);
  EXPECT_EQ(p[6], 0xAB);
  EXPECT_EQ(Get32(&p[32]), 77);
  EXPECT_EQ(Get32(&p[36]), 5);

  // What the replay reads back of them.
  const HeaderRecord hr = DecodeHeaderRecord(h.data());
  EXPECT_EQ(hr.section, 3);
  // The decoded image points into the record's own buffer, which must outlive it.
  EXPECT_EQ(hr.image, h.data() + 4);
  EXPECT_EQ(hr.relink, -2);
  EXPECT_EQ(RecordTag(p.data()), 2);
  EXPECT_EQ(PageRecordKeyNr(p.data()), 2);
  ASSERT_EQ(PageRecordSize(2, 13), p.size());
  const PageRecord pr = DecodePageRecord(p.data(), 13);
  EXPECT_EQ(pr.count, 2);
  EXPECT_EQ(pr.keyNr, 2);
  EXPECT_EQ(pr.entries, p.data() + 6);
  EXPECT_EQ(pr.pageNr, 77);
  EXPECT_EQ(pr.p0, 5);
  EXPECT_EQ(ImageFirstFree(image.data()), 0x04030201);
  // Bytes 9 to 12 read low byte first, so this field starts at image offset 8.
  EXPECT_EQ(ImageHighestSlot(image.data()), 0x0C0B0A09);
}

}  // namespace
}  // namespace tres::engine::dia
