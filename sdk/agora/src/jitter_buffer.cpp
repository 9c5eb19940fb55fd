/*
 * Orders numbered audio packets by a wrap-around sequence and gives playout one action per tick.
 * Put files each packet from the network, turning away late ones (which raise the target),
 * duplicates, and the oldest past kMaxPackets. Next starts playout once enough frames wait, then
 * decodes, rebuilds a frame from FEC, or conceals. m_next is the shared cursor: Put, Trim and Next
 * all move it, and Depth counts from it to the newest packet.
 */
#include "jitter_buffer.h"

namespace agora_standin {

void JitterBuffer::Put(uint32_t sequence, std::string packet) {
  // Before compares by the signed difference, so counting wraps past 2^32 in order:
  // Before(0xFFFFFFFF, 0) is true.
  if (m_played && Before(sequence, m_next)) {
    // Far behind means the sender started counting again (it rejoined): start over.
    if (static_cast<uint32_t>(m_next - sequence) > 1000) {
      Stop();
      m_packets.clear();
      m_played = false;
    } else {
      ++m_stats.late;
      if (m_playing && m_target < kMaxTarget) {
        // The higher target is reached by concealing m_stretch extra frames in Next, each of which
        // holds m_next back one tick.
        ++m_target;
        ++m_stretch;
      }
      m_quietTicks = 0;
      return;
    }
  }
  if (m_played && static_cast<uint32_t>(sequence - m_next) > 1000) {
    // Far ahead: likewise a new count.
    Stop();
    m_packets.clear();
    m_played = false;
  }
  if (!m_packets.emplace(sequence, std::move(packet)).second) {
    ++m_stats.duplicate;
    return;
  }
  while (m_packets.size() > kMaxPackets) {
    ++m_stats.overflow;
    auto oldest = m_packets.begin();
    // Dropping a packet at or ahead of the cursor moves m_next past it, so playout does not wait
    // for a frame that was thrown away.
    if (m_playing && !Before(oldest->first, m_next))
      m_next = oldest->first + 1;
    m_packets.erase(oldest);
  }
}

int JitterBuffer::Depth() const {
  if (!m_playing || m_packets.empty())
    return 0;
  uint32_t newest = m_packets.rbegin()->first;
  // Example: m_next 10 and newest 13 give 4, which counts the missing frames in between.
  return Before(newest, m_next) ? 0 : static_cast<int>(newest - m_next) + 1;
}

void JitterBuffer::Stop() {
  m_playing = false;
  m_concealedRun = 0;
  m_deepTicks = 0;
  m_stretch = 0;
}

void JitterBuffer::Trim() {
  while (Depth() > m_target + 1) {
    auto oldest = m_packets.find(m_next);
    if (oldest != m_packets.end())
      m_packets.erase(oldest);
    ++m_next;
    ++m_stats.driftDropped;
  }
  m_deepTicks = 0;
}

JitterBuffer::Action JitterBuffer::Next(std::string& packet) {
  if (!m_playing) {
    if (m_packets.empty())
      return Action::kSilence;
    uint32_t first = m_packets.begin()->first;
    uint32_t newest = m_packets.rbegin()->first;
    // Example: with target 2 and packets 5 to 7 waiting, the span is 2, so playout starts at 5.
    if (static_cast<int>(newest - first) < m_target)
      return Action::kSilence;
    m_playing = true;
    m_played = true;
    m_next = first;
  }

  if (++m_quietTicks >= kQuietTicksToShrink) {
    m_quietTicks = 0;
    if (m_target > kMinTarget)
      --m_target;
  }

  // Bound the delay: a buffer that stays deeper than needed loses its oldest frame.
  if (Depth() > m_target + kSlack) {
    if (++m_deepTicks >= kDriftTicks) {
      m_deepTicks = 0;
      auto oldest = m_packets.find(m_next);
      if (oldest != m_packets.end())
        m_packets.erase(oldest);
      ++m_next;
      ++m_stats.driftDropped;
    }
  } else {
    m_deepTicks = 0;
  }

  if (m_stretch > 0) {
    --m_stretch;
    ++m_stats.concealed;
    return Action::kConceal;
  }

  auto it = m_packets.find(m_next);
  if (it != m_packets.end()) {
    packet = std::move(it->second);
    m_packets.erase(it);
    ++m_next;
    m_concealedRun = 0;
    ++m_stats.played;
    return Action::kDecode;
  }
  if (!m_packets.empty() && Before(m_next, m_packets.rbegin()->first)) {
    // Lost: later frames are here already.
    ++m_next;
    m_concealedRun = 0;
    auto following = m_packets.find(m_next);
    if (following != m_packets.end()) {
      // This is a copy, not a move, because the same packet is still decoded as its own frame on
      // the next tick.
      packet = following->second;
      ++m_stats.fec;
      return Action::kDecodeFec;
    }
    ++m_stats.concealed;
    return Action::kConceal;
  }
  // Underrun: the frame may still come.
  if (++m_concealedRun > kMaxConcealed) {
    Stop();
    return Action::kSilence;
  }
  ++m_stats.concealed;
  return Action::kConceal;
}

}  // namespace agora_standin
