// The cpu component's sources are added beside this file.
