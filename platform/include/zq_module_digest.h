// The digest a module file carries of its loaded content.
//
// The build writes, after linking a module file, the SHA-256 digest of what
// the system loader reads of it into a note of the file's own loaded content
// (owner ZQ_MODULE_DIGEST_OWNER, type ZQ_MODULE_DIGEST_TYPE, a descriptor of
// ZQ_MODULE_DIGEST_BYTES bytes). zqModuleLoad refuses a file whose content no
// longer matches it before the loader maps any of it. Tools that strip shared
// objects keep allocated notes and every loaded byte, so a stripped module
// file still matches.
#pragma once

#define ZQ_MODULE_DIGEST_OWNER "ZQMODULE"
#define ZQ_MODULE_DIGEST_TYPE 1
#define ZQ_MODULE_DIGEST_BYTES 32
