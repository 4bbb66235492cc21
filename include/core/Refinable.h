#pragma once
// The interface of objects with named refinable parameters (atom sites).

#include <cstdint>

// The parameter list that GetParam and SetParam take; nothing fills it yet.
class ParamList;

class Refinable {
 public:
  virtual ~Refinable() {}

  // Gives the object its identifier from its position among its peers.
  virtual void SetId(uint64_t a, uint64_t b, uint64_t c, uint64_t d) = 0;
  virtual int GetParamCount() const = 0;
  // GetParamCount() names, in parameter order.
  virtual const char* const* GetParamName() const = 0;
  virtual void GetParam(ParamList& params) const = 0;
  virtual void SetParam(ParamList& params) = 0;
};
