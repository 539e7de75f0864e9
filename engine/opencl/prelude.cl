// The device side's names for the types and the high product that
// mulmod.cl is written in (host_cl.h gives the host's).
typedef uint u32;
typedef ulong u64;
static inline u32 mulhi32(u32 a, u32 b) { return mul_hi(a, b); }
