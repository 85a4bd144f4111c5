import type { ScreenProps } from '../../frame/screenTypes';
import { AskScreen } from './AskScreen';
import './Ask.css';

export default function Screen({ parts }: ScreenProps) {
  return <AskScreen parts={parts} />;
}
