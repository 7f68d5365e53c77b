// The note that carries the digest of the module's loaded content
// (zq_module_digest.h). It is linked in zero and the build writes the digest
// into it after the link; allocated, it lies in the loaded content, where
// strip leaves it, and the program headers lead the runtime to it. Written in
// assembly so that its bytes are exactly a note's, whatever instrumentation
// (a sanitizer's padding of globals) the module is built with.
#include "zq_module_digest.h"

#define ZQ_NOTE_TEXT(x) #x
#define ZQ_NOTE_NUMBER(x) ZQ_NOTE_TEXT(x)

__asm__(".pushsection .note.zqmodule.digest, \"a\", @note\n"
        ".balign 4\n"
        ".long 2f - 1f\n"  // the owner's bytes, with its terminating zero
        ".long " ZQ_NOTE_NUMBER(ZQ_MODULE_DIGEST_BYTES) "\n"
        ".long " ZQ_NOTE_NUMBER(ZQ_MODULE_DIGEST_TYPE) "\n"
        "1: .asciz \"" ZQ_MODULE_DIGEST_OWNER "\"\n"
        "2: .balign 4\n"
        ".zero " ZQ_NOTE_NUMBER(ZQ_MODULE_DIGEST_BYTES) "\n"
        ".popsection\n");
