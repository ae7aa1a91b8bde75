#pragma once

// TEST VALUES ONLY. Nothing here may ever reach a build that ships: the
// private half of the signing key is public in this repository, so anything
// it signs proves nothing outside the lab.
//
// The provider lab's fakes sign and check with these by default; a test build
// of the client compiles the public halves in place of the provider's own.

namespace kelvoran::test::providerkeys {

// Ed25519 content-signature key pair, standard base64 of the raw 32 bytes.
// The private half is the seed libsodium and OpenSSL both take.
constexpr char signingSeed[] = "o9hEeD+GYR7UWgLBViLC6sfL4Yw1YZFg0EjdaxVd0Cc=";
constexpr char signingPublicKey[] = "8K38e8OBlrbmkDt13KHLGPF88CvqhJir2Cztz9RMOG0=";

// Second half of the version query's "X-CHECKSUM" digest input.
constexpr char checksumKey[] = "12fa07c27d119874565f4e9a4789941186240aa1a65b856969f9af7245ebac92";
// "key" of the announcement query.
constexpr char announcementKey[]
    = "6d4af791af47b03db0ebe47b5abfe11e2caf19662be445ad70f62ac852177425";
// Salt of the account query's "key".
constexpr char accountSalt[] = "ufjCulP0yKgOjFFS";

} // namespace kelvoran::test::providerkeys
