// The layout that the host and the search kernel share: preprocessor
// definitions only, so the same text is a C++ header on the host and the
// first part of the program built for the device.
//
// One record of REC_WORDS 64-bit words per prime of a launch:
#define REC_P 0           // the prime, p < 2^62
#define REC_B0 1          // b^mmin mod p, b = 5^-Q, in [0, p)
#define REC_STRIDE 2      // b^L and its Shoup companion (L: work-group size)
#define REC_GIANT 4       // 5^(Q*baby) and its Shoup companion
#define REC_ONE 6         // the Shoup companion of 1, floor(2^64 / p)
#define REC_CANDIDATES 7  // count (low half) and offset of its keys (high half)
#define REC_STEPS 8       // baby (low half) and giant (high half) step counts
#define REC_SHAPE 9       // bucket bits (low half) and log2 L (high half)
#define REC_POWERS 10     // b^(2^k) and companion for k < log2 L, in pairs
#define REC_LOG_GROUP_MAX 10
#define REC_WORDS 32
// 10 + 2 * REC_LOG_GROUP_MAX words at most: work-groups of up to 1024.

// The result of a prime: four 32-bit words.
#define RES_REPORTS 0  // tag matches reported
#define RES_CANDIDATE 1  // the first report: its candidate's index
#define RES_OFFSET 2     // ... and m - mmin
#define RES_OVERFLOW 3   // 1: the table lost entries, nothing was searched

// The baby-step table in local memory: 2^bits buckets of four 32-bit slots,
// each slot a 17-bit tag of the key's hash over the 15-bit baby-step index
// (an index below 32767, so no entry is all ones, the empty slot); a byte
// per bucket counting its entries; and a list of the entries of full
// buckets, with their buckets and its length.
#define EMPTY_SLOT 0xFFFFFFFFu
#define INDEX_BITS 15
#define INDEX_MASK 0x7FFFu
#define TAG_MASK 0x1FFFFu
#define BUCKET_SLOTS 4
#define OVERFLOW_CAP 64
#define BUCKET_BITS_MIN 2
#define BUCKET_BITS_MAX 15
// 32-bit words of local memory for 2^bits buckets.
#define TABLE_WORDS(bits) ((BUCKET_SLOTS << (bits)) + ((1u << (bits)) >> 2) + 2 * OVERFLOW_CAP + 1)
