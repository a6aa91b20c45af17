# For every byte value prints: isupper islower isdigit isspace isalpha isxdigit ispunct upper lower
# latin1-lower, from python's bytes methods (which know ASCII only) and, for the last column,
# the Unicode lower case of the Latin-1 character.
import string

for b in range(256):
    one = bytes([b])
    print(int(one.isupper()), int(one.islower()), int(one.isdigit()), int(one.isspace()),
          int(one.isalpha()), int(one in string.hexdigits.encode()),
          int(one in string.punctuation.encode()), one.upper()[0], one.lower()[0],
          ord(chr(b).lower()) if len(chr(b).lower()) == 1 and ord(chr(b).lower()) < 256 else b)
