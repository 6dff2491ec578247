#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarvel::testing {

// A mono 16-bit PCM WAV file of that many seconds at 8 kHz, every data byte `fill`.
inline void writeWav(const std::filesystem::path& path, double seconds, char fill = '\0') {
  const std::uint32_t data = static_cast<std::uint32_t>(seconds * 8000) * 2;
  auto u32 = [](std::uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  std::ofstream(path, std::ios::binary)
      << "RIFF" << u32(36 + data) << "WAVE"
      << "fmt " << u32(16) << u16(1) << u16(1) << u32(8000) << u32(16000) << u16(2) << u16(16)
      << "data" << u32(data) << std::string(data, fill);
}

}  // namespace tarvel::testing
