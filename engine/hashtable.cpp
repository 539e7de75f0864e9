// PLACEHOLDER: baby-step hashtable.
#include "engine/hashtable.h"

void init_hashtable(hashtable &, uint32_t) {}
void free_hashtable(hashtable &) {}
uint32_t build_hashtable(hashtable &, uint32_t) { return 0; }
void build_class_hashtable(hashtable &, uint32_t) {}
uint32_t hashtable_find_any(const hashtable &, const uint64_t *, uint32_t n) { return n; }
