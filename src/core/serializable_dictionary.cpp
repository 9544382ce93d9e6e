#include "core/serializable_dictionary.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace HashHelpers {

const int kPrimes[kPrimeCount] = {
    3,       7,       11,      17,      23,      29,      37,      47,      59,      71,      89,      107,
    131,     163,     197,     239,     293,     353,     431,     521,     631,     761,     919,     1103,
    1327,    1597,    1931,    2333,    2801,    3371,    4049,    4861,    5839,    7013,    8419,    10103,
    12143,   14591,   17519,   21023,   25229,   30293,   36353,   43627,   52361,   62851,   75431,   90523,
    108631,  130363,  156437,  187751,  225307,  270371,  324449,  389357,  467237,  560689,  672827,  807403,
    968897,  1162687, 1395263, 1674319, 2009191, 2411033, 2893249, 3471899, 4166287, 4999559, 5999471, 7199369};

bool IsPrime(int aCandidate) {
  if ((aCandidate & 1) == 0) return aCandidate == 2;
  int limit = static_cast<int>(std::sqrt(static_cast<double>(aCandidate)));
  for (int divisor = 3; divisor <= limit; divisor += 2)
    if (aCandidate % divisor == 0) return false;
  return true;
}

int GetPrime(int aMin) {
  if (aMin < 0) throw ArgumentError("min < 0");
  for (int prime : kPrimes)
    if (prime >= aMin) return prime;
  // Beyond the table: odd candidates only, and not one whose n - 1 is a multiple of the hash prime
  // (that would make the hash modulo a poor spread for keys that differ by it).
  for (int64_t i = aMin | 1; i < INT_MAX; i += 2) {
    int candidate = static_cast<int>(i);
    if (IsPrime(candidate) && (candidate - 1) % kHashPrime != 0) return candidate;
  }
  return aMin;
}

int ExpandPrime(int aOldSize) {
  int64_t newSize = 2 * static_cast<int64_t>(aOldSize);
  if (newSize > kMaxPrimeArrayLength - 1 && aOldSize <= kMaxPrimeArrayLength - 1) return kMaxPrimeArrayLength;
  return GetPrime(static_cast<int>(std::min<int64_t>(newSize, INT_MAX)));
}

}  // namespace HashHelpers
