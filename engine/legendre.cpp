// PLACEHOLDER: Legendre tables.
#include "engine/legendre.h"

uint32_t *legendre_moduli = nullptr;
uint32_t legendre_moduli_count = 0;

uint32_t squarefree_part(uint32_t x) { return x; }
int jacobi(int32_t, uint32_t) { return 1; }
uint32_t seq_parity(uint32_t) { return 2; }
void build_legendre_tables(const char *) {}
uint32_t *find_cached_table(uint32_t, uint32_t) { return nullptr; }
void write_legendre_cache(const char *) {}
