// How the formula functions ask Boost.Math for numbers.
#pragma once

#include <boost/math/policies/policy.hpp>

namespace orla {

// The library reports a domain error, a pole or an overflow through its return value (NaN or
// an infinity, which become #NUM!) instead of throwing: a formula is no exceptional case.
// It works in double throughout: its double routines are accurate to a few units in the last
// place, and the long double ones cost several times as much per call.
using TsMathPolicy = boost::math::policies::policy<
    boost::math::policies::promote_double<false>,
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::rounding_error<boost::math::policies::ignore_error>>;

}  // namespace orla
