// The course-pack layer's title artwork identity: the SHA-256 of the prepared
// title artwork, which makes a session a course-library session. Until the
// installed-pack loader prepares artwork, the digest is whatever its
// preparation step last set (none at start).
#pragma once
#include <cstdint>

// The 32-byte digest, or null when no title artwork is prepared.
const uint8_t* SorvexTitleHash();
// Records the digest of freshly prepared artwork; null forgets it.
void SorvexTitleHashSet(const uint8_t* digest32);
