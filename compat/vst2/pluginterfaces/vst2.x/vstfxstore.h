#pragma once
// The VST 2.4 bank record that VST3 clients able to replace a VST 2 effect
// write in front of the effect's chunk: a 160-byte head (all numbers
// big-endian) followed by the chunk. fst has no such record. Included inside
// a namespace by its reader, so it declares only the record.
struct fxBank {
  int chunkMagic;     // 'CcnK'
  int byteSize;       // bytes that follow this field
  int fxMagic;        // 'FBCh': the bank holds one opaque chunk
  int version;        // bank format version
  int fxID;           // the effect's unique id
  int fxVersion;      // the effect's version
  int numPrograms;    // programs in the bank (0 for a chunk)
  char future[128];   // reserved, zero
  union {
    struct {
      int size;       // chunk bytes
      char chunk[8];  // the chunk, of `size` bytes
    } data;
  } content;
};
