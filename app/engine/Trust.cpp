#include "app/engine/Trust.h"

bool TTrust::Trusted(const std::string& account) const {
  if (account.empty()) return false;  // anyone at all
  const Account kind = KindOfAccount(account);
  return kind == Account::System || kind == Account::Administrators || account == FProbe.owner;
}

bool TTrust::Vouches(const Guard& g) const {
  if (g.links != 1) return false;
  if (!FProbe.kept && !g.kept) return true;
  if (!g.kept || !Trusted(g.owner)) return false;
  // Where the volume keeps what a file was made with (Windows), nothing of
  // ours inherits; where it makes the list up from other bits (Wine), the
  // probe's is no more protected than anything else's.
  if (FProbe.isProtected && !g.isProtected) return false;
  for (const std::string& writer : g.writers)
    if (!Trusted(writer)) return false;
  return true;
}

bool CarriesRights(const FileTraits& traits) { return KindOfAccount(traits.owner) != Account::Other; }
