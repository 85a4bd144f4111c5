import { Fragment } from 'react';

// Host names, paths and ids have no spaces: without a hint a narrow column breaks them at any
// letter ("exam|ple"). A break opportunity after each separator lets them break at "." or "/".
const AFTER_SEPARATOR = /(?<=[./\-_:@])/;

/** The name in pieces, each ending at a separator where a line may break. */
export function nameParts(name: string): string[] {
  return name.split(AFTER_SEPARATOR).filter((p) => p !== '');
}

/** A core-supplied name that breaks preferably after its separators. */
export function BreakableName({ name }: { name: string }) {
  const parts = nameParts(name);
  return (
    <bdi>
      {parts.map((p, i) => (
        <Fragment key={i}>
          {i > 0 ? <wbr /> : null}
          {p}
        </Fragment>
      ))}
    </bdi>
  );
}
