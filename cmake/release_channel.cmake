# The release channel built into the programs: where their updates come from
# and the public key their release manifests must be signed with. Given as
# cache variables, or else read from release-channel.json in the checkout;
# with neither, the programs have no update source. The build reads and
# checks it with the programs' own reader (src/core/release).
set(MARROWGATE_RELEASE_SITE "" CACHE STRING "The release site (https) built into the programs")
set(MARROWGATE_RELEASE_KEY "" CACHE STRING "The base64 Ed25519 public key release manifests are signed with")
set(MARROWGATE_RELEASE_NAME "" CACHE STRING "The release channel's display name")
