// tresorium --seal and --unseal: the vault turned into the sealed form (security/seal.h) or
// back into the scrambled one, after the usual start checks and sign-on, with progress on
// the message line; the run ends with "N records sealed" (or unsealed) on standard output.
//
// Order of the changes, so that a kill or a power loss at any instant leaves a vault that opens
// with the user's answers and shows every record, and running the command again finishes the
// job (each step is durable before the next begins):
//
//   --seal
//     1. A key block in state "sealing" (a new random record key wrapped under the answers)
//        written into ArcaCF.DAT in place: all of it but the magic, fsync, then the magic
//        (within one sector), fsync; until the magic lands the file is the scrambled vault's.
//        The answers stay stored as before. From here the sign-on unwraps the key, and
//        records of both forms are read. (A block a cut-off run left is used as it is; one
//        in state "unsealing" is rewrapped as "sealing" by a replacement: new file, fsync,
//        rename, fsync of the directory.)
//     2. Pack with the seal transform (access/rebuild.h): the new pair is built beside the old
//        one with every scrambled record sealed, then swapped in. A kill before the swap
//        leaves the scrambled records, after it the sealed ones; both are read.
//     3. The answer fields of ArcaCF.DAT zeroed in place and made durable (nothing reads them
//        in the sealing state; this is the file that held them since before the sealing, so
//        the blocks the replacement frees keep no answer), then ArcaCF.DAT replaced with the
//        block in state "sealed".
//   --unseal
//     1. ArcaCF.DAT replaced with the answers (as typed at the sign-on) stored scrambled again
//        and the block in state "unsealing".
//     2. Pack with the unseal transform: every sealed record scrambled, its seal bytes zeroed.
//     3. ArcaCF.DAT replaced with the key block zeroed: a scrambled vault.
//
// A run that meets a vault in the other in-between state simply goes the requested way from
// there. A record that is damaged (its seal does not verify) is carried as it is and counted.
#pragma once
#include <string>

#include "platform/platform.h"
#include "security/scrambler.h"
#include "security/seal.h"
#include "security/security_state.h"

namespace tres::shell {

enum class SealCommand { kSeal, kUnseal };

// After the settings are loaded, before the sign-on: a vault already in the requested form is
// refused with one line on standard error and exit code 1; nothing is changed.
void RefuseSealCommandIfDone(SealCommand command, const security::ConfigRecord& settings);
// After a passed sign-on (and the first start's questions editor): steps 1 to 3, with the
// run's keys and seal. Returns false (the command loop did not run).
bool RunSealCommand(platform::Platform& machine, SealCommand command,
                    const security::SealPolicy& policy, security::SecurityState& sec);

std::string AlreadySealed();
std::string NotSealed();
// "N records sealed" / "N records unsealed", with the damaged ones named when there are any.
std::string SealCommandResult(SealCommand command, int32_t records, int32_t damaged);

}  // namespace tres::shell
