/*
 * Verifies Ed25519 signatures with big-number arithmetic. The key and the first half of the
 * signature are decoded into curve points, a hash of both and the message gives the number k, and
 * the signature holds when s times the base point equals R plus k times the key's point. The field
 * helpers take numbers below p and return numbers below p, which the point formulas rely on. Their
 * running time depends on the values, so they suit public input only.
 */
#include "core/release/ed25519.h"

#include <array>
#include <memory>
#include <optional>

#include <boost/multiprecision/cpp_int.hpp>

#include "platform/digest.h"

namespace marrowgate {

namespace {

namespace mp = boost::multiprecision;

// Field elements are held below p; their products fit in 512 bits.
using Number = mp::uint256_t;
using Wide = mp::uint512_t;

constexpr Number kP = (Number(1) << 255) - 19;
constexpr Number kMask255 = (Number(1) << 255) - 1;
// 2^252 + 27742317777372353535851937790883648493
constexpr Wide kL = (Wide(1) << 252) + ((Wide(0x14def9dea2f79cd6ULL) << 64) | Wide(0x5812631a5cf5d3edULL));

// x mod p, using 2^255 = 19 (mod p).
Number reduce(const Wide& x) {
  // Bits from 255 up come back multiplied by 19, so 2^255 folds to 19. A product of two field
  // elements is below 20 * 2^255 after the first fold and less than 2^255 + 361 after the second,
  // so one subtraction of p is enough.
  Wide folded = (x & Wide(kMask255)) + 19 * (x >> 255);
  folded = (folded & Wide(kMask255)) + 19 * (folded >> 255);
  Number result = folded.convert_to<Number>();
  if (result >= kP) result -= kP;
  return result;
}

Number mul(const Number& a, const Number& b) {
  Wide product;
  mp::multiply(product, a, b);
  return reduce(product);
}

Number add(const Number& a, const Number& b) {
  Number sum = a + b;  // below 2^256
  if (sum >= kP) sum -= kP;
  return sum;
}

// The numbers are unsigned, so p - b is taken first when a is smaller: 3 - 5 gives p - 2.
Number sub(const Number& a, const Number& b) { return a >= b ? a - b : a + (kP - b); }

Number power(Number base, const Number& exponent) {
  Number result = 1;
  // Squares from the lowest bit up: exponent 5, binary 101, multiplies base and base^4. Zero is
  // caught here because msb has no answer for it.
  for (unsigned bit = 0, bits = exponent == 0 ? 0 : mp::msb(exponent) + 1; bit < bits; ++bit) {
    if (mp::bit_test(exponent, bit)) result = mul(result, base);
    base = mul(base, base);
  }
  return result;
}

// By Fermat's little theorem a^(p-2) is 1/a; for 0 the result is 0.
Number inverse(const Number& a) { return power(a, kP - 2); }

// A point in extended twisted Edwards coordinates.
struct Point {
  // Stands for the plain point (x/z, y/z), with t = x*y/z.
  Number x, y, z, t;
};

constexpr Point kIdentity{0, 1, 1, 0};

// The curve's constants, worked out at the first verification rather than
// at every program's start.
struct Curve {
  // Members are set in the order declared, so d must stay ahead of d2.
  Number d = mul(sub(0, 121665), inverse(121666));
  Number d2 = add(d, d);
  Number sqrtMinusOne = power(2, (kP - 1) / 4);
};

const Curve& curve() {
  static const Curve constants;
  return constants;
}

// The formula also holds for equal points and for the identity, so multiply can double with it.
Point addPoints(const Point& p, const Point& q) {
  Number a = mul(sub(p.y, p.x), sub(q.y, q.x));
  Number b = mul(add(p.y, p.x), add(q.y, q.x));
  Number c = mul(mul(p.t, q.t), curve().d2);
  Number d = mul(add(p.z, p.z), q.z);
  Number e = sub(b, a), f = sub(d, c), g = add(d, c), h = add(b, a);
  return {mul(e, f), mul(g, h), mul(f, g), mul(e, h)};
}

// Right to left: for each bit from the lowest, add when set, then double.
template <class Scalar>
Point multiply(const Scalar& scalar, Point running) {
  Point result = kIdentity;
  if (scalar == 0) return result;
  for (unsigned bit = 0, bits = mp::msb(scalar) + 1; bit < bits; ++bit) {
    if (mp::bit_test(scalar, bit)) result = addPoints(result, running);
    running = addPoints(running, running);
  }
  return result;
}

bool samePoint(const Point& p, const Point& q) {
  // One point can have many z values, so the fractions are compared by cross-multiplying, without
  // an inverse.
  return mul(p.x, q.z) == mul(q.x, p.z) && mul(p.y, q.z) == mul(q.y, p.z);
}

template <class Integer>
Integer littleEndian(std::string_view bytes) {
  Integer value = 0;
  for (auto i = bytes.size(); i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// The x recovered from y and the sign bit; nothing when no point has them.
std::optional<Number> recoverX(const Number& y, bool sign) {
  Number yy = mul(y, y);
  // The curve equation solved for x squared: (y^2 - 1) / (d*y^2 + 1).
  Number u = mul(sub(yy, 1), inverse(add(mul(curve().d, yy), 1)));
  if (u == 0) {
    if (sign) return std::nullopt;
    return Number(0);
  }
  // As p leaves 5 when divided by 8, this power is a root of u or is off by a factor of sqrt(-1).
  // If neither fits, u has no root.
  Number x = power(u, (kP + 3) / 8);
  if (mul(x, x) != u) x = mul(x, curve().sqrtMinusOne);
  if (mul(x, x) != u) return std::nullopt;
  // The roots are x and p - x; p is odd, so exactly one of them has the wanted lowest bit.
  if (mp::bit_test(x, 0) != sign) x = kP - x;
  return x;
}

std::optional<Point> decodePoint(std::string_view encoded) {
  std::array<char, 32> bytes{};
  // The array holds 32 bytes, so the caller must have checked the length.
  std::copy(encoded.begin(), encoded.end(), bytes.begin());
  bool sign = (static_cast<unsigned char>(bytes[31]) & 0x80) != 0;
  // The top bit carries the sign of x and must go before y is read.
  bytes[31] = static_cast<char>(static_cast<unsigned char>(bytes[31]) & 0x7F);
  Number y = littleEndian<Number>({bytes.data(), bytes.size()});
  if (y >= kP) return std::nullopt;
  auto x = recoverX(y, sign);
  if (!x) return std::nullopt;
  return Point{*x, y, 1, mul(*x, y)};
}

const Point& basePoint() {
  static const Point base = [] {
    Number y = mul(4, inverse(5));
    Number x = *recoverX(y, false);
    return Point{x, y, 1, mul(x, y)};
  }();
  return base;
}

// SHA-512 of R, the key and the message, as a little-endian number mod L.
std::optional<Wide> challenge(std::string_view r, std::string_view key, std::string_view message) {
  platform::Digest sha512(platform::Digest::Kind::sha512);
  sha512.add(r);
  sha512.add(key);
  sha512.add(message);
  std::string digest = sha512.finish();
  if (digest.size() != 64) return std::nullopt;
  return littleEndian<Wide>(digest) % kL;
}

}  // namespace

bool verifyEd25519(std::string_view message, std::string_view publicKey, std::string_view signature) {
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  auto a = decodePoint(publicKey);
  if (!a) return false;
  std::string_view rBytes = signature.substr(0, 32);
  auto r = decodePoint(rBytes);
  if (!r) return false;
  Wide s = littleEndian<Wide>(signature.substr(32));
  // s + L would give the same point, so only the one form below L is accepted.
  if (s >= kL) return false;
  auto k = challenge(rBytes, publicKey, message);
  if (!k) return false;
  return samePoint(multiply(s, basePoint()), addPoints(*r, multiply(*k, *a)));
}

}  // namespace marrowgate
