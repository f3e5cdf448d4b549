// English nodes of one chunk: dictionary English words found inside the typed letters
// and spelling corrections. Not built yet: the lattice offers English only through the
// literal spans, the chunk core in English mode and the English phrases.
#include "lattice/builders.hpp"

namespace kiroe::lattice::detail {

void add_en_nodes_for_chunk(const EnChunkRequest&, std::set<std::uint64_t>&, std::set<std::uint64_t>&,
                            std::vector<LatticeNode>&) {}

}  // namespace kiroe::lattice::detail
