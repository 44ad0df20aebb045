// Removes from a finding's input what the finding does not need: chunks of its pieces
// (lines, tokens, records), halving their size, while the finding still shows.
#pragma once
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

using Deadline = std::chrono::steady_clock::time_point;

// Each pass drops every chunk of the current size that the test lets go, then the size
// halves; a pass at size one that drops nothing ends it, and so does the deadline.
template <class Piece>
std::vector<Piece> reducePieces(std::vector<Piece> pieces,
                                const std::function<bool(const std::vector<Piece>&)>& stillShows,
                                Deadline deadline) {
  size_t size = std::max<size_t>(pieces.size() / 2, 1);
  while (!pieces.empty()) {
    bool dropped = false;
    for (size_t start = 0; start < pieces.size();) {
      if (std::chrono::steady_clock::now() >= deadline) return pieces;
      std::vector<Piece> rest(pieces.begin(), pieces.begin() + long(start));
      rest.insert(rest.end(), pieces.begin() + long(std::min(start + size, pieces.size())), pieces.end());
      if (stillShows(rest)) {
        pieces = std::move(rest);
        dropped = true;
      } else {
        start += size;
      }
    }
    if (size == 1 && !dropped) break;
    size = std::max<size_t>(size / 2, 1);
  }
  return pieces;
}
