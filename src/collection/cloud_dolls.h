// Designed dolls in the cloud copy: each filled boutique slot goes to the player's account as two
// files, "dolls/<id>.json" (the blueprint) and "dolls/<id>.png" (its icon), where <id> is the doll's
// own identity, given when it first goes up and kept with its slot on this device. Dolls the
// account has that this device lacks are offered in the free slots (in the order of their ids) with
// a cloud badge, and fetched into that slot when it is first opened, each file checked by SHA-256.
// A doll edited here goes up again; a doll edited elsewhere (and not here since) comes down again.
// A doll deleted here is deleted from the account; one deleted elsewhere stays here and is not sent
// back. A slot is filled only once both of its files are whole, so a cut fetch leaves it empty.
//
// Only when CloudFileTransfer::MayRun() (consent, signed in): otherwise nothing is offered or sent.
// What has been in the account lives per player in "CloudCopy/<player>/dolls.json".
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "engine/events.h"

namespace CloudDolls {

// Hooks the cloud copy of dolls to the login (RegisterCollection calls it).
void Register();
// Lists the account and sends what it lacks: after sign-in, after each save, when the boutique opens.
void Sync();
// The doll of a free slot that only the account has; empty when none (or the slot is filled).
std::string CloudDollForSlot(int aSlot);
// Fetches that doll into the slot; aOnDone(true) once the slot is filled.
void Fetch(int aSlot, std::function<void(bool aOk)> aOnDone);
// The child deleted the doll of a slot here.
void SlotDeleted(int aSlot);
// Fires whenever what CloudDollForSlot answers may have changed.
engine::Event<>& OnChanged();
bool IsBusy();

}  // namespace CloudDolls
