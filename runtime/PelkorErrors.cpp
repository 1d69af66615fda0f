/*
 * Names errors of the pelkorError family by rethrowing the stored exception; derived types are
 * caught before their base, and anything else yields null.
 */
#include "runtime/PelkorErrors.h"

const char* PelkorErrorName(std::exception_ptr e) {
  if (!e) return nullptr;
  try {
    std::rethrow_exception(e);
  } catch (const pelkorMemBadAlloc&) {
    return "pelkorMemBadAlloc";
  } catch (const pelkorMemBadFree&) {
    return "pelkorMemBadFree";
  } catch (const pelkorMemDebuggerError&) {
    return "pelkorMemDebuggerError";
  } catch (const pelkorSystemInfoError&) {
    return "pelkorSystemInfoError";
  } catch (const pelkorError&) {
    return "pelkorError";
  } catch (...) {
    return nullptr;
  }
}

std::string DescribePelkorError(std::exception_ptr e) {
  const char* name = PelkorErrorName(e);
  // Copying into a std::string allocates, unlike PelkorErrorName.
  return name ? name : std::string();
}
