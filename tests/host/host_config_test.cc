#include <gtest/gtest.h>

#include "host/host_config.h"
#include "host/profile.h"
#include "host/user_record.h"
#include "support/fixtures.h"

namespace tolvane {
namespace {

TEST(HostConfig, ReadsFieldsAtTheirOffsets) {
  // The bytes around the fields are not zero and no two address words are
  // alike, so that a field read from a neighbour's place shows.
  HostConfig host = testing::host_config({.user_file = "/bbs/USERS.BBS",
                                          .netmail_path = "/bbs/net/",
                                          .address = {0x0A01, 0x0A02, 0x0A03, 0x0A04},
                                          .filler = 0x55});
  EXPECT_EQ("/bbs/USERS.BBS", host.user_file());
  // The extension goes on whatever the name already ends with.
  EXPECT_EQ("/bbs/USERS.BBS.BBS", host.user_file_name());
  EXPECT_EQ("/bbs/net/", host.netmail_path());
  EXPECT_EQ("Ole Brandt", host.sysop());
  EXPECT_EQ("Harbour Light", host.system_name());
  NetAddress a = host.address();
  EXPECT_EQ(0x0A01, a.zone);
  EXPECT_EQ(0x0A02, a.net);
  EXPECT_EQ(0x0A03, a.node);
  EXPECT_EQ(0x0A04, a.point);
}

TEST(HostConfig, TextsWithoutEndStayInsideTheirFields) {
  std::vector<std::uint8_t> b(kHostConfigMinSize, 'x');
  HostConfig host(b, kOs2Host.config_block_size);
  EXPECT_FALSE(host.user_file_terminated());
  EXPECT_FALSE(host.netmail_path_terminated());
  EXPECT_EQ(kUserFileWidth, host.user_file().size());
  EXPECT_EQ(35u, host.sysop().size());
  EXPECT_EQ(181u, host.system_name().size());
  EXPECT_EQ(kOs2Host.config_block_size, host.bytes().size());
}

TEST(UserRecord, FieldsAtTheirOffsets) {
  UserRecord user;
  user.set_level(176);
  EXPECT_EQ(0xB0, user.bytes()[405]);
  EXPECT_EQ(176, static_cast<int>(user.level()));  // never a negative level

  user.set_flags(0x80000000u);  // flag "0" alone
  EXPECT_EQ(0x80, user.bytes()[409]);
  EXPECT_EQ(0, user.bytes()[406] | user.bytes()[407] | user.bytes()[408]);
}

TEST(UserRecord, ClearingTheDateWritesOneZeroByte) {
  UserRecord user;
  put_text(user.bytes(), kExpiryOffset, 100, "15 Jan 96");
  EXPECT_FALSE(user.expiry_empty());
  user.clear_expiry();
  EXPECT_TRUE(user.expiry_empty());
  const std::uint8_t expected[] = {0, '5', ' ', 'J', 'a', 'n', ' ', '9', '6', 0};
  for (std::size_t i = 0; i < sizeof expected; ++i)
    EXPECT_EQ(expected[i], user.bytes()[560 + i]) << "offset " << 560 + i;
}

TEST(UserRecord, LongTextsAreCut) {
  UserRecord user;
  for (std::size_t i = 0; i < kUserRecordSize; ++i) user.bytes()[i] = 'n';
  EXPECT_EQ(35u, user.name().size());
  EXPECT_EQ(99u, user.expiry_text().size());
}

}  // namespace
}  // namespace tolvane
