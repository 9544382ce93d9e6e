// The errors the serializable collections raise for misuse (a duplicate Add, a missing key with the
// plain indexer, changes during enumeration, bad CopyTo arguments, writes to a read-only set).
//
// These collections are the one place in the app that throws: everything else reports failures as a
// log line plus a result. Callers that handle outside data use TryGetValue, ContainsKey or the indexer
// with a default, which never throw. what() is the message text exactly as documented.
#pragma once

#include <stdexcept>
#include <string>

// A bad argument ("Key already exists: " + key, "min < 0", the CopyTo room check).
class ArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A missing argument; the message is the argument's name ("key", "array", "dictionary").
class ArgumentNullError : public ArgumentError {
 public:
  using ArgumentError::ArgumentError;
};

// An argument outside its range ("capacity", "index = {0} array.Length = {1}").
class ArgumentOutOfRangeError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// The plain indexer was asked for a key that is not there; the message is the key's text.
class KeyNotFoundError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// The collection changed while it was being enumerated.
class InvalidOperationError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A write to a read-only view ("Set is a read only set.").
class NotSupportedError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};
