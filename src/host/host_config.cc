#include "host/host_config.h"

#include <utility>

namespace tolvane {

HostConfig::HostConfig(std::vector<std::uint8_t> block, std::size_t block_size)
    : block_(std::move(block)) {
  if (block_.size() < block_size) block_.resize(block_size, 0);
  if (block_.size() < kHostConfigMinSize) block_.resize(kHostConfigMinSize, 0);
}

NetAddress HostConfig::address() const {
  NetAddress a;
  a.zone = get_u16le(block_, kAddressOffset);
  a.net = get_u16le(block_, kAddressOffset + 2);
  a.node = get_u16le(block_, kAddressOffset + 4);
  a.point = get_u16le(block_, kAddressOffset + 6);
  return a;
}

void HostConfig::set_address(const NetAddress& a) {
  put_u16le(block_, kAddressOffset, a.zone);
  put_u16le(block_, kAddressOffset + 2, a.net);
  put_u16le(block_, kAddressOffset + 4, a.node);
  put_u16le(block_, kAddressOffset + 6, a.point);
}

}  // namespace tolvane
